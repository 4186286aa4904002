#include "app/station_page.h"

#include <chrono>

#include "common/version.h"
#include "platform/files/picture_folder.h"
#include "web/station_link.h"

namespace morvane {

std::unique_ptr<web::StationWeb> StartStationPage(Program& p, const std::string& address) {
  auto page = std::make_unique<web::StationWeb>(p.pictures ? p.pictures->path()
                                                           : platform::DefaultPicturesFolder());
  page->Start(web::ParseWebAddress(address));
  web::ListenToStation(p.station_core, *page, [&p]() -> const RxImage& { return p.rx.rx_image(); },
                       {p.input_name, ReceiverKindName(p.rx.kind()), p.callsign, kVersion,
                        UtcTimeText(std::chrono::system_clock::now())});
  // What the station is now, before anything changes.
  page->PushStatus(web::PageStatus(p.station_core.last_status, p.station_core.waiting_for_input,
                                   {p.input_name, ReceiverKindName(p.rx.kind()), p.callsign, kVersion,
                                    UtcTimeText(std::chrono::system_clock::now())}));
  return page;
}

}  // namespace morvane
