#pragma once
// The sign-in link that the web service's page opens through the tavrune: protocol:
// its syntax, the one-time code it carries, and what a start with such a link keeps of
// its other arguments. Pure; main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::startup {

// True when the argument is a tavrune: link of any form (its scheme alone decides).
bool is_link_argument(std::string_view arg);

// The decoded code of the first argument that is a sign-in link with one, or none. A
// code that fails link_code_acceptable is dropped.
std::optional<std::string> parse_link_argument(const std::vector<std::string>& args);

// The arguments start-up acts on. A web page can open any tavrune: link, so a start
// that carries one keeps the link and only the flags this program's own relaunch adds
// ("--skip-update", "--wait-pid" with its value), in their order: no macro file is
// imported and no "--tray" is honoured beside it.
std::vector<std::string> arguments_to_act_on(const std::vector<std::string>& args);

}  // namespace tav::startup
