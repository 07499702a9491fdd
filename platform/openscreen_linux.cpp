// SPDX-License-Identifier: MIT
// Linux desktops run X11 or Wayland; one build serves both, and the
// desktop's profile says which one this run is on. The Wayland backend is a
// module, loaded here only when Qt runs on Wayland.
#include "desktopservices.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace desktop {

namespace {

constexpr const char *kWaylandEntryPoint = "huesnap_open_wayland_screen";

std::string executableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    const std::string executable(path, std::size_t(length));
    return executable.substr(0, executable.rfind('/'));
}

// Next to the executable in the build tree, under the library directory once
// installed; HUESNAP_WAYLAND_MODULE names it for programs elsewhere (tests).
void *loadWaylandModule()
{
    const std::string directory = executableDirectory();
    std::string candidates[] = {
        directory + "/" HUESNAP_WAYLAND_MODULE_NAME,
        directory + "/" HUESNAP_WAYLAND_MODULE_FROM_BINDIR,
    };
    if (const char *chosen = std::getenv("HUESNAP_WAYLAND_MODULE"); chosen && *chosen)
        candidates[0] = chosen;
    for (const std::string &candidate : candidates) {
        if (void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    std::fprintf(stderr, "Cannot load the Wayland backend: %s\n", dlerror());
    return nullptr;
}

std::unique_ptr<ScreenReader> openWaylandScreen()
{
    // Stays loaded: objects it made may outlive any one screen.
    static void *const module = loadWaylandModule();
    if (!module)
        return nullptr;
    using Open = ScreenReader *(*)();
    const auto open = reinterpret_cast<Open>(dlsym(module, kWaylandEntryPoint));
    return open ? std::unique_ptr<ScreenReader>(open()) : nullptr;
}

} // namespace

std::unique_ptr<ScreenReader> openScreen(ScreenSource source)
{
    switch (source) {
    case ScreenSource::System:
        return std::make_unique<Screen>();
    case ScreenSource::Wayland:
        return openWaylandScreen();
    case ScreenSource::None:
        break;
    }
    return nullptr;
}

} // namespace desktop
