// Every tunable of the runtime library in one table: its environment
// variable, its config.json key, the value its reader uses while it is
// unset, the values it accepts, who reads it and whether a change applies
// while streaming. The environment is read only through this module.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::tunables {

// How the reader turns the text into a value.
enum class Kind {
  kSwitch,   // on/off, decided by the text (see the parse rule)
  kInteger,  // a decimal integer
  kNumber,   // a decimal number
  kChoice,   // one of a few words
  kText,     // taken as it is (an address, a path)
};

// The numbers a reader takes as they are; others are clamped or replaced by
// the fallback, as the parse rule says.
struct Range {
  double low;
  double high;
  bool low_open;
  bool high_open;
};

struct Tunable {
  const char* variable;
  const char* config_key;  // nullptr: not in config.json
  bool copied_at_load;     // config.json is copied into the variable when the library loads
  bool live;               // followed in config.json while streaming; a change applies at once
  Kind kind;
  // What the reader uses while the variable is unset; nullptr when an unset
  // variable simply leaves the feature off or the value to its caller.
  const char* fallback;
  Range range;                     // kInteger and kNumber
  const char* choices;             // kSwitch and kChoice: the texts the reader tells apart, "|"-separated
  const char* production_default;  // filled at library load when still unset; nullptr: none
  const char* reader;
  const char* parse_rule;
};

std::span<const Tunable> All();
const Tunable* Find(std::string_view variable);
const Tunable* FindByKey(std::string_view config_key);

// Whether text is a value the tunable's reader takes as it is.
bool Accepts(const Tunable& tunable, std::string_view text);

// The variable's text in the process environment; nullptr when unset.
const char* Text(const char* variable);
// The same as a copy, for readers that keep or trim it.
std::optional<std::string> Copy(const char* variable);
// Sets the variable unless it is set already; true when it was set now.
bool SetIfUnset(const char* variable, const char* value);

}  // namespace qv::tunables
