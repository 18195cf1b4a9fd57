// The phrases that say why a display could not be reached, one set for each display.
#pragma once

#include <chrono>

#include "clipboard/linux/connect_deadline.h"
#include "clipboard/linux/display_protocol.h"

namespace cliptee {

static_assert(kConnectPatience == std::chrono::seconds(5), "the phrases of noAnswer name it");

// Each a phrase of common/message_table.h. A display without data-control or
// seats (X11) names the phrase of nothingThere for them.
struct DisplayPhrases {
  const char* variableUnset;
  const char* nothingThere;
  const char* noAnswer;
  const char* noDataControl;
  const char* noSeat;
};

// The phrase for how far a connection got; null for Connected::Yes.
inline const char* PhraseFor(const DisplayPhrases& phrases, Connected connected) {
  switch (connected) {
    case Connected::Yes:
      return nullptr;
    case Connected::VariableUnset:
      return phrases.variableUnset;
    case Connected::NothingThere:
      return phrases.nothingThere;
    case Connected::NoAnswer:
      return phrases.noAnswer;
    case Connected::NoDataControl:
      return phrases.noDataControl;
    case Connected::NoSeat:
      return phrases.noSeat;
  }
  return nullptr;
}

}  // namespace cliptee
