#pragma once

#include "rest.h"

#include <optional>

namespace devstack::rest {

using nlohmann::json;

// A REST request after parsing: every identifier checked against the catalogue.
struct Rest::Request
{
    std::string method;
    const Table* table = nullptr;
    std::string role;
    std::string claims;
    std::vector<SelectItem> select;
    std::vector<Filter> filters;
    std::vector<OrderItem> order;
    std::optional<long> limit, offset;
    bool singular = false;
    bool representation = false;
    json body;
};

} // namespace devstack::rest
