/*
 * Registers the paper windows by running the composition and writer registrations in turn.
 */
#include "papers/register.h"

#include "papers/compose/register_compose.h"
#include "papers/writer/register_writer.h"

namespace qorvel {

void RegisterPaperWindows() {
    RegisterComposeWindows();
    RegisterPaperWriter();
}

} // namespace qorvel
