// One data-control protocol's generated client glue, made into a DataControlProtocol.
#pragma once

#include <wayland-client.h>

#include <cstdint>

#include "clipboard/wayland/data_control.h"

namespace cliptee {

// Glue names what wayland-scanner made of one protocol's definition: its
// four object types, their listeners, the manager's interface and the
// requests. Both protocols have the same requests and events in the same
// order; only their names differ.
template <class Glue>
class DataControlBinding {
  using Manager = typename Glue::Manager;
  using Device = typename Glue::Device;
  using Source = typename Glue::Source;
  using Offer = typename Glue::Offer;

  // The data pointer is the DataControlEvents that GetDevice or CreateSource registered as the
  // listener's data.
  static DataControlEvents* Events(void* data) { return static_cast<DataControlEvents*>(data); }
  static wl_proxy* Proxy(void* object) { return static_cast<wl_proxy*>(object); }

  static void OnDataOffer(void*, Device*, Offer*) {}
  // A null offer means the selection was cleared; any other offer is destroyed at once, unread.
  static void OnSelection(void*, Device*, Offer* offer) {
    if (offer != nullptr) Glue::DestroyOffer(offer);
  }
  static void OnFinished(void* data, Device*) { Events(data)->OnFinished(); }
  // The MIME type is dropped, since every offered type carries the same bytes; the fd goes on to
  // the events, which must close it.
  static void OnSend(void* data, Source* source, const char*, std::int32_t fd) {
    Events(data)->OnSend(Proxy(source), fd);
  }
  static void OnCancelled(void* data, Source* source) { Events(data)->OnCancelled(Proxy(source)); }

  // Slots follow the device's event order: data_offer, selection, finished, primary_selection. The
  // last slot reuses OnSelection, so a primary offer is released the same way.
  static constexpr typename Glue::DeviceListener kDeviceListener = {OnDataOffer, OnSelection,
                                                                    OnFinished, OnSelection};
  static constexpr typename Glue::SourceListener kSourceListener = {OnSend, OnCancelled};

  // Version 1 is the only version bound, whichever protocol Glue names.
  static wl_proxy* Bind(wl_registry* registry, std::uint32_t name) {
    return Proxy(wl_registry_bind(registry, name, Glue::kManager, 1));
  }
  static wl_proxy* GetDevice(wl_proxy* manager, wl_seat* seat, DataControlEvents* events) {
    // The manager arrives as a plain wl_proxy; it is cast back only because Bind made it from this
    // same protocol.
    Device* device = Glue::GetDataDevice(reinterpret_cast<Manager*>(manager), seat);
    Glue::AddDeviceListener(device, &kDeviceListener, events);
    return Proxy(device);
  }
  static wl_proxy* CreateSource(wl_proxy* manager, DataControlEvents* events) {
    Source* source = Glue::CreateDataSource(reinterpret_cast<Manager*>(manager));
    Glue::AddSourceListener(source, &kSourceListener, events);
    return Proxy(source);
  }
  static void AddType(wl_proxy* source, const char* type) {
    Glue::AddType(reinterpret_cast<Source*>(source), type);
  }
  static void SetSelection(wl_proxy* device, wl_proxy* source) {
    Glue::SetSelection(reinterpret_cast<Device*>(device), reinterpret_cast<Source*>(source));
  }
  static void DestroySource(wl_proxy* source) {
    Glue::DestroySource(reinterpret_cast<Source*>(source));
  }

 public:
  // Entries must follow DataControlProtocol's field order: bind, getDevice, createSource, offer,
  // setSelection, destroySource.
  static constexpr DataControlProtocol kProtocol = {Bind,    GetDevice,    CreateSource,
                                                    AddType, SetSelection, DestroySource};
};

}  // namespace cliptee
