// The data-control requests and events the selection uses, alike in either protocol that offers them.
#pragma once

#include <cstdint>

struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace cliptee {

// What the selection hears of its device and its sources. A source is
// named by its proxy, as DataControlProtocol handed it out.
class DataControlEvents {
 public:
  // A reader asks for the source's bytes, to be written to fd (ours to close).
  virtual void OnSend(wl_proxy* source, int fd) = 0;
  // The source is no longer the selection and gets no more sends.
  virtual void OnCancelled(wl_proxy* source) = 0;
  // The device is of no more use (its seat went away).
  virtual void OnFinished() = 0;

 protected:
  ~DataControlEvents() = default;
};

// One protocol's requests, on proxies made by it. Devices and sources hand
// their events to the DataControlEvents they were made with; offers of
// other clients are let go as soon as they are named, and never read.
struct DataControlProtocol {
  // Binds the manager, the registry's global of that name, at version 1:
  // all the selection needs, and what every compositor has.
  wl_proxy* (*bind)(wl_registry* registry, std::uint32_t name);
  wl_proxy* (*getDevice)(wl_proxy* manager, wl_seat* seat, DataControlEvents* events);
  wl_proxy* (*createSource)(wl_proxy* manager, DataControlEvents* events);
  void (*offer)(wl_proxy* source, const char* type);
  void (*setSelection)(wl_proxy* device, wl_proxy* source);
  // Sends the source's destroy request and frees its proxy.
  void (*destroySource)(wl_proxy* source);
};

// ext-data-control-v1 (wayland-protocols, staging) and
// wlr-data-control-unstable-v1 (wlroots), each in its own file.
extern const DataControlProtocol kExtDataControl;
extern const DataControlProtocol kWlrDataControl;

}  // namespace cliptee
