#include <cstdio>
#include <cstring>
#include <string>

#include "base/versions.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--vkr-build-info") == 0) {
        std::string info = "{\"schema\":1,\"version\":\"" + std::string(vkr::kAppVersion) + "\"}";
        std::fwrite(info.data(), 1, info.size(), stdout);
        return 0;
    }
    std::printf("Velkora Tessaro %.*s\n", static_cast<int>(vkr::kAppVersion.size()),
                vkr::kAppVersion.data());
    return 0;
}
