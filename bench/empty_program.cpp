// The least a C++ program costs as a process: the shared C++ runtime (and
// the libraries it needs) loaded and relocated, one allocation made through
// it, nothing else done. The start-up benchmark runs it beside the
// converter as the floor of any program linked as the converter is.
#include <memory>
#include <string>

int main(int argc, char** argv) {
    const auto name = std::make_unique<std::string>(argc > 0 ? argv[0] : "");
    return name->empty() ? 1 : 0;
}
