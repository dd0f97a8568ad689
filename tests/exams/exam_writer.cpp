// A desktop submitting answers, for the concurrency tests (see examwriter.h).
#include "examwriter.h"

int main(int argc, char** argv) {
    return qorvel::test::RunExamWriter(argc, argv);
}
