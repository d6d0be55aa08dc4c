#pragma once

// What the upload run needs of the account beyond BatchAccount: the label
// text, the API client it sends with and the clock its staging waits run on.
// The account view model provides it to the Upload tab; tests provide their
// own over the fake service and a clock they drive.

#include <memory>

#include <QString>

#include "service/Clock.h"
#include "service/CorvaneClient.h"

namespace Brannic::App::ViewModels {

class UploadChannel {
 public:
  virtual ~UploadChannel() = default;

  // The upload labels as the user typed them (comma-separated); parsed once
  // per run and per preview.
  virtual QString Labels() const = 0;
  // The API client; lives as long as the channel and is used on the UI
  // thread only.
  virtual Sync::CorvaneClient& Client() = 0;
  // The clock of the staging polls: their 3 s waits and 30-minute limit.
  virtual std::shared_ptr<Sync::Clock> StagingClock() const = 0;
};

}  // namespace Brannic::App::ViewModels
