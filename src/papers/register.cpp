#include "papers/register.h"

#if __has_include("papers/compose/register_compose.h")
#include "papers/compose/register_compose.h"
#define QORVEL_HAS_COMPOSE 1
#endif
#if __has_include("papers/writer/register_writer.h")
#include "papers/writer/register_writer.h"
#define QORVEL_HAS_WRITER 1
#endif

namespace qorvel {

void RegisterPaperWindows() {
#ifdef QORVEL_HAS_COMPOSE
    RegisterComposeWindows();
#endif
#ifdef QORVEL_HAS_WRITER
    RegisterPaperWriter();
#endif
}

} // namespace qorvel
