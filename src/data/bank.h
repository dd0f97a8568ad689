#pragma once
// Statements of the question bank: the five question tables, one statement
// per kind in each set (ForKind picks it), and the categories, schools and
// classes. Texts and conventions as in catalogue.h.

#include "data/catalogue.h"

namespace qorvel::sql {

// A question by its number (the exam and grading windows).
extern const KindStatements Question;
// The highest and lowest question numbers of a kind (random composition).
extern const KindStatements HighestQuestionId;
extern const KindStatements LowestQuestionId;
// How many questions a kind has, counted up to the number asked for.
extern const KindStatements QuestionsUpTo;
// Every question number of a kind as one text, "1,2,5", in number order (a
// covering index would hand them out in its own).
extern const KindStatements QuestionIds;
// Whether a question of that number exists.
extern const KindStatements QuestionExists;
// The manual composition list: questions of a difficulty, of any category or
// of one, in number order.
extern const KindStatements QuestionsOfDifficulty;
extern const KindStatements QuestionsOfDifficultyAndCategory;
// The texts of a paper's questions of the kind, by number.
extern const KindStatements QuestionTextsOfPaper;
// What the paper document shows of a question.
extern const KindStatements QuestionForDocument;
// The record editor of the kind (the design's statement on the file).
extern const KindStatements QuestionEditor;
// A new question with every column but its number (imports, demo data).
extern const KindStatements InsertQuestion;
// Every question of the kind without its number, in number order (export).
extern const KindStatements ExportQuestions;

// The combo boxes of categories, schools and classes (the design's
// statements on the file), in stored order.
extern const Statement CategoryNames;
extern const Statement SchoolNames;
extern const Statement ClassNames;
// Their record editors (the design's statements on the file).
extern const Statement CategoryEditor;
extern const Statement SchoolEditor;
extern const Statement ClassEditor;
// A new category, school or class by its name (demo data).
extern const Statement InsertCategory;
extern const Statement InsertSchool;
extern const Statement InsertClass;

} // namespace qorvel::sql
