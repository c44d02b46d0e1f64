#pragma once
// The web-first probe's one GET over WinHTTP: a whole-request deadline, no redirects,
// no body read. Main thread; the request itself runs on a detached worker so that the
// deadline holds whatever phase the request is in.
#include <memory>

#include "startup/web_first.h"

namespace tav::startup {

std::unique_ptr<WebProbe> make_winhttp_probe();

}  // namespace tav::startup
