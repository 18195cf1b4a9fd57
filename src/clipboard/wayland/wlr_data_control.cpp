// The wlroots data-control protocol (wlr-data-control-unstable-v1) as the selection binds it.
#include "clipboard/wayland/data_control_binding.h"
#include "wlr-data-control-client.h"

namespace cliptee {
namespace {

// Maps the names DataControlBinding expects onto the wlroots protocol's generated client types and
// request functions, so that the binding's code stays the same whichever data-control protocol it
// is instantiated with.
struct WlrGlue {
  using Manager = zwlr_data_control_manager_v1;
  using Device = zwlr_data_control_device_v1;
  using Source = zwlr_data_control_source_v1;
  using Offer = zwlr_data_control_offer_v1;
  using DeviceListener = zwlr_data_control_device_v1_listener;
  using SourceListener = zwlr_data_control_source_v1_listener;
  // The manager interface's descriptor from the generated protocol code, held as a pointer.
  static constexpr const wl_interface* kManager = &zwlr_data_control_manager_v1_interface;
  static constexpr auto GetDataDevice = zwlr_data_control_manager_v1_get_data_device;
  static constexpr auto CreateDataSource = zwlr_data_control_manager_v1_create_data_source;
  static constexpr auto AddDeviceListener = zwlr_data_control_device_v1_add_listener;
  static constexpr auto AddSourceListener = zwlr_data_control_source_v1_add_listener;
  // The source's offer request: each call advertises one MIME type on the source.
  static constexpr auto AddType = zwlr_data_control_source_v1_offer;
  static constexpr auto SetSelection = zwlr_data_control_device_v1_set_selection;
  static constexpr auto DestroySource = zwlr_data_control_source_v1_destroy;
  static constexpr auto DestroyOffer = zwlr_data_control_offer_v1_destroy;
};

}  // namespace

// The binding template instantiated with WlrGlue; its kProtocol becomes the wlroots protocol the
// selection binds.
const DataControlProtocol kWlrDataControl = DataControlBinding<WlrGlue>::kProtocol;

}  // namespace cliptee
