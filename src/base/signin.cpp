#include "base/signin.h"

namespace qorvel {

SignInState& SignIn() {
    static SignInState state;
    return state;
}

} // namespace qorvel
