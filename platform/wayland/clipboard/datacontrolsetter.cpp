// SPDX-License-Identifier: MIT
// The clipboard set through the wlroots data-control protocol, which lets a
// client without the focus own the selection.
#include "clipboardsetter.h"

#include "wayland/client/waylandconnection.h"
#include "wayland/client/waylandseat.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace desktop {

namespace {

// The versions this client speaks; later ones add nothing it needs.
constexpr std::uint32_t kSeatVersion = 1;
constexpr std::uint32_t kDataControlVersion = 1;

class DataControlSetter final : public ClipboardSetter
{
public:
    DataControlSetter(WaylandConnection &connection, TextTransfers &transfers, zwlr_data_control_manager_v1 *manager)
        : ClipboardSetter(connection.display(), transfers)
        , manager(manager)
    {
        seat.bind(connection, kSeatVersion);
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat.seat());
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
    }

    ~DataControlSetter() override
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        zwlr_data_control_device_v1_destroy(device);
        zwlr_data_control_manager_v1_destroy(manager);
    }

    bool setText(const std::string &utf8Text, Done done) override
    {
        if (finished)
            return false;
        text = std::make_shared<const std::string>(utf8Text);
        zwlr_data_control_source_v1 *offered = zwlr_data_control_manager_v1_create_data_source(manager);
        zwlr_data_control_source_v1_add_listener(offered, &sourceListener, this);
        for (const char *type : kTextTypes)
            zwlr_data_control_source_v1_offer(offered, type);
        zwlr_data_control_device_v1_set_selection(device, offered);
        // The compositor cancels the previous source, which is destroyed then.
        source = offered;
        confirmOnceHandled(std::move(done));
        return true;
    }

    bool usable() const override { return !finished; }

private:
    // Every selection is announced as an offer, Huesnap's own too; none is read here.
    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        static_cast<DataControlSetter *>(data)->selectionAnnounced();
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
    // The seat went away: this device will not set the clipboard again.
    static void deviceFinished(void *data, zwlr_data_control_device_v1 *)
    {
        static_cast<DataControlSetter *>(data)->finished = true;
    }

    static void send(void *data, zwlr_data_control_source_v1 *, const char *, std::int32_t fd)
    {
        auto *way = static_cast<DataControlSetter *>(data);
        way->transfers.send(way->text, fd);
    }
    static void cancelled(void *data, zwlr_data_control_source_v1 *cancelledSource)
    {
        auto *way = static_cast<DataControlSetter *>(data);
        if (way->source == cancelledSource) {
            way->source = nullptr;
            way->sourceCancelled();
        }
        zwlr_data_control_source_v1_destroy(cancelledSource);
    }

    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    // The seat names the clipboard; its devices are not needed.
    WaylandSeat seat{nullptr, WaylandSeat::NoDevice};
    zwlr_data_control_manager_v1 *manager;
    zwlr_data_control_device_v1 *device = nullptr;
    zwlr_data_control_source_v1 *source = nullptr;
    // Shared with the transfers still writing it.
    std::shared_ptr<const std::string> text;
    bool finished = false;
};

// The primary selection's event comes from version 2 only.
const zwlr_data_control_device_v1_listener DataControlSetter::deviceListener = {
    &DataControlSetter::dataOffer, &DataControlSetter::selection, &DataControlSetter::deviceFinished, nullptr};
const zwlr_data_control_source_v1_listener DataControlSetter::sourceListener = {&DataControlSetter::send,
                                                                                &DataControlSetter::cancelled};

} // namespace

std::unique_ptr<ClipboardSetter> openDataControlSetter(WaylandConnection &connection, TextTransfers &transfers)
{
    if (!connection.find(wl_seat_interface))
        return nullptr;
    auto *manager = connection.bind<zwlr_data_control_manager_v1>(zwlr_data_control_manager_v1_interface, 1,
                                                                  kDataControlVersion);
    if (!manager)
        return nullptr;
    return std::make_unique<DataControlSetter>(connection, transfers, manager);
}

} // namespace desktop
