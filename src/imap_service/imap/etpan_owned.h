// Ownership of libetpan's objects: each one the IMAP code makes or
// receives is held by one of these from the moment it exists, and freed
// with libetpan's own function for its type. An answer that comes back
// through an out-parameter is adopted on the next line:
//
//   clist* raw = nullptr;
//   const int code = mailimap_uid_fetch(imap, set.get(), items.get(), &raw);
//   OwnedFetchList answers(raw);
//
// Only for code inside imap_service; no libetpan type leaves it.
#pragma once

#include <libetpan/libetpan.h>

#include <memory>
#include <vector>

namespace vo {

template <auto Free>
struct EtpanFree {
  template <typename T>
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};

template <typename T, auto Free>
using EtpanOwned = std::unique_ptr<T, EtpanFree<Free>>;

using OwnedSet = EtpanOwned<mailimap_set, &mailimap_set_free>;
using OwnedFetchType = EtpanOwned<mailimap_fetch_type, &mailimap_fetch_type_free>;
using OwnedFetchList = EtpanOwned<clist, &mailimap_fetch_list_free>;
using OwnedMailboxList = EtpanOwned<clist, &mailimap_list_result_free>;
using OwnedSearchKey = EtpanOwned<mailimap_search_key, &mailimap_search_key_free>;
using OwnedSearchResult = EtpanOwned<clist, &mailimap_search_result_free>;
using OwnedFlagList = EtpanOwned<mailimap_flag_list, &mailimap_flag_list_free>;
using OwnedDateTime = EtpanOwned<mailimap_date_time, &mailimap_date_time_free>;
using OwnedStatusItems = EtpanOwned<mailimap_status_att_list, &mailimap_status_att_list_free>;
using OwnedMailboxStatus = EtpanOwned<mailimap_mailbox_data_status, &mailimap_mailbox_data_status_free>;
using OwnedCapabilities = EtpanOwned<mailimap_capability_data, &mailimap_capability_data_free>;
using OwnedResponse = EtpanOwned<mailimap_response, &mailimap_response_free>;

// The elements of one of libetpan's lists (may be null), in order.
template <typename T>
std::vector<T*> clist_items(clist* list) {
  std::vector<T*> out;
  for (clistcell* cell = list != nullptr ? list->first : nullptr; cell != nullptr; cell = cell->next) {
    out.push_back(static_cast<T*>(cell->data));
  }
  return out;
}

}  // namespace vo
