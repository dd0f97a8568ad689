#pragma once
// Statements of the papers: the rows of 试卷, the saved query qryExam, the
// main list and, on the file only, its catalogue 试卷目录. Texts and
// conventions as in catalogue.h.

#include "data/catalogue.h"

namespace qorvel::sql {

// Whether a paper of that name has a row.
extern const Statement PaperNameUsed;
// A paper's rows in stored order: what composition shows again, and what
// the paper document and the marks export read.
extern const Statement PaperContents;
extern const Statement PaperDocumentRows;
// A paper's rows of one kind, all of them and the first.
extern const Statement PaperRowsOfKind;
extern const Statement FirstPaperRowOfKind;
// The points and category of a paper's kind: those of its first row.
extern const Statement KindPoints;
// The kinds of a paper through qryExam, in the order they first appear.
extern const Statement PaperKinds;

extern const Statement InsertPaperRow;
// A chosen question, unless the paper holds it already.
extern const Statement InsertChosenQuestion;
extern const Statement DeletePaperQuestion;
extern const Statement DeletePaperRows;

// The main list: one row a (name, category) group with the values of its
// first row, in the order of the folded name and category, nulls first; for
// a student only the groups of the student's category (the one value) or of
// "全部". On the file it is grouped (the design's statement for everybody
// but students), read from the catalogue 试卷目录 or found by jumping
// through the (name, category) index; the server groups.
extern const Statement PaperList;
extern const Statement StudentPaperList;
extern const Statement CataloguePaperList;        // file only
extern const Statement CatalogueStudentPaperList; // file only
const Statement& JumpingPaperList();              // file only
const Statement& JumpingStudentPaperList();       // file only
// Whether the file has the (name, category) index the jumps need: its table
// and its columns joined by "|", for the index named by both values.
extern const Statement PaperListIndex; // file only

} // namespace qorvel::sql
