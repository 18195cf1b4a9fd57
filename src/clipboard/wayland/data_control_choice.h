// Which data-control manager of a compositor's registry to bind: the standard one before wlroots' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

namespace cliptee {

// The data-control protocols, in the order they are preferred. The
// standard one (wayland-protocols' ext-data-control-v1) is the one that
// stays; KWin 6 offers it alone, wlroots 0.19 and later beside its own.
enum class DataControlKind : std::uint8_t { Ext, Wlr };

// Each kind's manager as the registry names it, in the enum's order.
inline constexpr const char* kDataControlGlobals[] = {
    "ext_data_control_manager_v1",
    "zwlr_data_control_manager_v1",
};

// Hears the registry's globals one at a time, in whatever order the
// compositor lists them, and names the one to bind once all have come.
class DataControlChoice {
 public:
  struct Pick {
    DataControlKind kind;
    std::uint32_t name;  // the global's name in the registry
  };

  void Offered(std::uint32_t name, const char* interface) {
    for (std::size_t i = 0; i < std::size(kDataControlGlobals); ++i)
      if (!found_[i] && std::strcmp(interface, kDataControlGlobals[i]) == 0) {
        found_[i] = true;
        names_[i] = name;
      }
  }

  // The most preferred kind offered; none when the compositor offers neither.
  [[nodiscard]] std::optional<Pick> Best() const {
    for (std::size_t i = 0; i < std::size(kDataControlGlobals); ++i)
      if (found_[i]) return Pick{static_cast<DataControlKind>(i), names_[i]};
    return std::nullopt;
  }

 private:
  bool found_[std::size(kDataControlGlobals)] = {};
  std::uint32_t names_[std::size(kDataControlGlobals)] = {};
};

}  // namespace cliptee
