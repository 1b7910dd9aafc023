// The export surface of the platform libraries. They are built with hidden visibility: what
// their public headers declare between TESS_API_BEGIN and TESS_API_END is exported, and so is
// an internal marked TESS_API that the library's own tests and fuzz targets call. Elsewhere
// the markers are empty, so that other modules keep their copies of header code to themselves.
#pragma once

#if defined(TESS_PLATFORM_LIBRARY)
#define TESS_API __attribute__((visibility("default")))
#define TESS_API_BEGIN _Pragma("GCC visibility push(default)")
#define TESS_API_END _Pragma("GCC visibility pop")
#else
#define TESS_API
#define TESS_API_BEGIN
#define TESS_API_END
#endif
