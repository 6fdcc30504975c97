// Kept apart from every JUCE header: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// A window-manager-less X server answers some of JUCE's window requests with errors that
// would otherwise end the process.
void prepareXlibForTests()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);
}
