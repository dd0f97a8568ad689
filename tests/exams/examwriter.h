#pragma once
// One desktop submitting answers: opens Data.mdb the way the program does and
// submits through SubmitAnswer, the exam window's submission path. Used as a
// separate process by the concurrency tests and by bench_exams.
//
//   --db PATH        the database file, named Data.mdb
//   --student ID     exam number to submit for; a comma list answers for each
//                    in turn within every round ("ACK" lines then end in the ID)
//   --paper NAME     paper name (default 期中考试), --kind KIND (default 简答题;
//                    a comma list answers each kind in turn)
//   --questions N    question numbers 1..N (default 5)
//   --rounds R       rounds over the questions; 0 = until the --stop file appears
//   --go FILE        wait for this file before the first submission
//   --stop FILE      stop after the current submission once this file exists
//   --pause-ms N     think time between two submissions (default 0)
//   --quiet          no ACK lines, only the summary
//   --waits          a line "WAITS us us ..." before the summary: every
//                    acknowledged submission's wait, in microseconds
//   --turns HOW      auto (default), polling (wait for the turn by looking,
//                    as on a network share) or off (no turns)
//
// Prints "READY" once the database is open, "ACK q r" after each submission
// has committed (answer "<student>-<q>-<r>"), "FAIL q r reason" when one was
// refused, followed by "STORED q r" when the refused answer is stored all the
// same, and "DONE acks fails worst_wait_us total_wait_us" at the end. With
// several kinds each line names the kind after the round ("ACK q r kind") and
// the answer is "<student>-<kind>-<q>-<r>".
// Exit code 0 when every submission was stored, 2 when any failed.

namespace qorvel::test {
int RunExamWriter(int argc, char** argv);
}
