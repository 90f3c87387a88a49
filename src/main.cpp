#include "lib/startup/run_application.hpp"

int main() {
  quenbar::app::run_application();
}
