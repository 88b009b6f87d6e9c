// The desktop program: the GTK shell, the embedded page and the services.

#include "app/native_services.h"
#include "shell/desktop_main.h"
#include "shell/resource_tree.h"

extern "C" GResource* zq_page_get_resource(void);

int main(int argc, char** argv) {
  return zq::RunDesktop(argc, argv, [](zq::Shell& shell) -> std::unique_ptr<zq::Services> {
    return std::make_unique<zq::NativeServices>(
        shell, std::make_shared<zq::ResourceTree>(zq_page_get_resource(), "/zelvaquip/page"));
  });
}
