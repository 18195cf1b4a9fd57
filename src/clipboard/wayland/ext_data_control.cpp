// The standard data-control protocol (ext-data-control-v1) as the selection binds it.
#include "clipboard/wayland/data_control_binding.h"
#include "ext-data-control-client.h"

namespace cliptee {
namespace {

// Maps the scanner-generated ext-data-control-v1 types, listeners and requests onto the names
// DataControlBinding looks up.
struct ExtGlue {
  using Manager = ext_data_control_manager_v1;
  using Device = ext_data_control_device_v1;
  using Source = ext_data_control_source_v1;
  using Offer = ext_data_control_offer_v1;
  using DeviceListener = ext_data_control_device_v1_listener;
  using SourceListener = ext_data_control_source_v1_listener;
  // The interface that Bind passes to wl_registry_bind.
  static constexpr const wl_interface* kManager = &ext_data_control_manager_v1_interface;
  static constexpr auto GetDataDevice = ext_data_control_manager_v1_get_data_device;
  static constexpr auto CreateDataSource = ext_data_control_manager_v1_create_data_source;
  static constexpr auto AddDeviceListener = ext_data_control_device_v1_add_listener;
  static constexpr auto AddSourceListener = ext_data_control_source_v1_add_listener;
  // The protocol's offer request on a source, which adds one MIME type to it.
  static constexpr auto AddType = ext_data_control_source_v1_offer;
  static constexpr auto SetSelection = ext_data_control_device_v1_set_selection;
  static constexpr auto DestroySource = ext_data_control_source_v1_destroy;
  static constexpr auto DestroyOffer = ext_data_control_offer_v1_destroy;
};

}  // namespace

// WaylandSelection's kProtocols lists this table first, so DataControlKind::Ext, index 0, picks
// it.
const DataControlProtocol kExtDataControl = DataControlBinding<ExtGlue>::kProtocol;

}  // namespace cliptee
