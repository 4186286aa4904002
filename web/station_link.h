#pragma once
// The page listening to the station core: its hooks and its spectrum's
// rows forwarded to the page, after whatever listened before.
#include <functional>
#include <string>

#include "common/rx_image.h"
#include "station/station.h"
#include "web/station_web.h"

namespace morvane::web {

// What the station core does not know of itself.
struct StationIdentity {
  std::string input, receiver, callsign, version, since_utc;
};

// The station's status as the page shows it; `waiting` while the input is
// waited for.
StationStatus PageStatus(const morvane::StationStatus& s, bool waiting, const StationIdentity& id);
PictureRecord PageRecord(const morvane::PictureRecord& r);
// A spectrum row (the power of each bin up to half the sample rate) over
// the signal's band, 10 dB a step of 25, with the sync and the black and
// white tones marked.
SpectrumRow PageSpectrum(const float* power, int bins, double offset_hz);

// Chains the page after the station's hooks and its spectrum's; `image`
// is the receiver's view the decided lines are read from. Each spectrum
// row goes to the page: ten a second of audio.
void ListenToStation(morvane::Station& station, StationWeb& web,
                     std::function<const RxImage&()> image, StationIdentity id);

}  // namespace morvane::web
