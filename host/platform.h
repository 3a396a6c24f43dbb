// Which of the two targets this build is: the Win32 stand-in (i686, under
// Wine in the tests) or the native one.
#pragma once

namespace host {

#if defined(_WIN32)
inline constexpr bool kWin32 = true;
#else
inline constexpr bool kWin32 = false;
#endif

}  // namespace host
