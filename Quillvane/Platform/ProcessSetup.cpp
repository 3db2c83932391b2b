/*
 * Sets GGML_NO_BACKTRACE to 1, overwriting any value the environment already held.
 */
#include "ProcessSetup.h"

#include <cstdlib>

namespace ProcessSetup {

void prepareEnvironment()
{
    ::setenv("GGML_NO_BACKTRACE", "1", 1);
}

} // namespace ProcessSetup
