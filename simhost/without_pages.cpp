// simhost built without its pages (SIMHOST_PAGES off): live is not there.
#include "commands.h"
#include "exit_codes.h"
#include "output.h"

int LiveCommand(const LiveOptions&) {
  output::Error("live: this simhost was built without pages");
  return exit_code::kBadInput;
}
