// The two data-control protocols behind one set of names, so that the clipboard's session
// is written once: ext-data-control-v1 and wlroots' zwlr_data_control_manager_v1, whose
// requests and events match one for one.
#pragma once

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tavlin_platform::wayland_clipboard {

// The ext-data-control-v1 binding: a type with only static members, whose names match
// WlrDataControl's one for one. Each function forwards to the generated protocol call of the same
// name.
struct ExtDataControl {
  // The interface name under which the compositor's registry advertises this manager global.
  static constexpr const char* kGlobal = "ext_data_control_manager_v1";
  // The lowest and highest protocol versions this binding is written for; both are 1.
  static constexpr uint32_t kMinVersion = 1;
  static constexpr uint32_t kVersion = 1;
  // The interface description that binding the registry global needs to create the manager proxy.
  static const wl_interface* manager_interface() { return &ext_data_control_manager_v1_interface; }

  using Manager = ext_data_control_manager_v1;
  using Device = ext_data_control_device_v1;
  using Source = ext_data_control_source_v1;
  using Offer = ext_data_control_offer_v1;
  using DeviceListener = ext_data_control_device_v1_listener;
  using SourceListener = ext_data_control_source_v1_listener;
  using OfferListener = ext_data_control_offer_v1_listener;

  // One device per seat; that seat's selection events arrive through the listener attached with
  // listen.
  static Device* get_data_device(Manager* m, wl_seat* seat) {
    return ext_data_control_manager_v1_get_data_device(m, seat);
  }
  static Source* create_data_source(Manager* m) {
    return ext_data_control_manager_v1_create_data_source(m);
  }
  // The protocol accepts a null source here, which clears the selection.
  static void set_selection(Device* d, Source* s) {
    ext_data_control_device_v1_set_selection(d, s);
  }
  static void set_primary_selection(Device* d, Source* s) {
    ext_data_control_device_v1_set_primary_selection(d, s);
  }
  // Announces one MIME type; a source offers each of its types before it becomes a selection.
  static void offer(Source* s, const char* type) { ext_data_control_source_v1_offer(s, type); }
  // Asks the selection's owner to write its data of `type` into `fd`; the caller reads the other
  // end of the pipe.
  static void receive(Offer* o, const char* type, int fd) {
    ext_data_control_offer_v1_receive(o, type, fd);
  }
  // One name for every object's destroy request: the overload is picked by the pointer type.
  static void destroy(Manager* m) { ext_data_control_manager_v1_destroy(m); }
  static void destroy(Device* d) { ext_data_control_device_v1_destroy(d); }
  static void destroy(Source* s) { ext_data_control_source_v1_destroy(s); }
  static void destroy(Offer* o) { ext_data_control_offer_v1_destroy(o); }
  // `data` is passed back as the first argument of every callback in the listener.
  static void listen(Device* d, const DeviceListener* l, void* data) {
    ext_data_control_device_v1_add_listener(d, l, data);
  }
  static void listen(Source* s, const SourceListener* l, void* data) {
    ext_data_control_source_v1_add_listener(s, l, data);
  }
  static void listen(Offer* o, const OfferListener* l, void* data) {
    ext_data_control_offer_v1_add_listener(o, l, data);
  }
};

// Version 2 and later: the first version's device has no primary selection, and sending it
// one fails the connection.
struct WlrDataControl {
  // The wlr manager's global name, compared with what the registry advertises, in the same role as
  // ExtDataControl's.
  static constexpr const char* kGlobal = "zwlr_data_control_manager_v1";
  // Both limits are 2, so this binding is written for exactly the version whose device has a
  // primary selection.
  static constexpr uint32_t kMinVersion = 2;
  static constexpr uint32_t kVersion = 2;
  static const wl_interface* manager_interface() { return &zwlr_data_control_manager_v1_interface; }

  using Manager = zwlr_data_control_manager_v1;
  using Device = zwlr_data_control_device_v1;
  using Source = zwlr_data_control_source_v1;
  using Offer = zwlr_data_control_offer_v1;
  using DeviceListener = zwlr_data_control_device_v1_listener;
  using SourceListener = zwlr_data_control_source_v1_listener;
  using OfferListener = zwlr_data_control_offer_v1_listener;

  static Device* get_data_device(Manager* m, wl_seat* seat) {
    return zwlr_data_control_manager_v1_get_data_device(m, seat);
  }
  static Source* create_data_source(Manager* m) {
    return zwlr_data_control_manager_v1_create_data_source(m);
  }
  static void set_selection(Device* d, Source* s) {
    zwlr_data_control_device_v1_set_selection(d, s);
  }
  static void set_primary_selection(Device* d, Source* s) {
    zwlr_data_control_device_v1_set_primary_selection(d, s);
  }
  // The same request shape as the ext variant, so the shared code passes the same arguments.
  static void offer(Source* s, const char* type) { zwlr_data_control_source_v1_offer(s, type); }
  static void receive(Offer* o, const char* type, int fd) {
    zwlr_data_control_offer_v1_receive(o, type, fd);
  }
  // These destroy requests match ExtDataControl's overloads, so one call site serves both
  // protocols.
  static void destroy(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
  static void destroy(Device* d) { zwlr_data_control_device_v1_destroy(d); }
  static void destroy(Source* s) { zwlr_data_control_source_v1_destroy(s); }
  static void destroy(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
  static void listen(Device* d, const DeviceListener* l, void* data) {
    zwlr_data_control_device_v1_add_listener(d, l, data);
  }
  static void listen(Source* s, const SourceListener* l, void* data) {
    zwlr_data_control_source_v1_add_listener(s, l, data);
  }
  static void listen(Offer* o, const OfferListener* l, void* data) {
    zwlr_data_control_offer_v1_add_listener(o, l, data);
  }
};

}  // namespace tavlin_platform::wayland_clipboard
