// Built with the core as a subdirectory: a layer of the engine and the protocol modules,
// whose wrapper scripts are embedded by the core's build.
#include <iostream>

#include "engine/core/Text.h"
#include "protocol/Modules.h"

int main()
{
    const bool embedded = !protocol::WrapperScript("protobuf").empty();
    std::cout << "consumer: " << engine::ToLowerInvariant("ÜBER") << ", protobuf wrapper "
              << (embedded ? "embedded" : "missing") << '\n';
    return embedded ? 0 : 1;
}
