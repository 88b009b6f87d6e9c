// The desktop program: the GTK shell, the embedded page and the services.

#include "app/native_services.h"
#include "desktop_main.h"

int main(int argc, char** argv) {
  zq::NativeServices services;
  return zq::RunDesktop(argc, argv, services);
}
