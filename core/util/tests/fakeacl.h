// The state of the fake access-control plug-in, shared by the plug-in and its tests.
#pragma once

namespace fakeacl {

struct State {
  int handled = 0;  // what the plug-in reports
  int result = 0;   // result bits it hands back
  int calls = 0;
  int last_request = 0;
  char last_login[128] = {0};
  char last_calid[128] = {0};
};

using StateFn = State* (*)();

}  // namespace fakeacl
