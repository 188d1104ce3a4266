#pragma once

#include "db.h"
#include "rest_query.h"
#include "rest_schema.h"
#include "settings.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace devstack::rest {

class Rest
{
public:
    Rest(const Settings& settings, DbPool& pool, const SchemaCache& cache);
    void install(httplib::Server& server);

    struct Request; // a parsed request, see rest_request.h

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    Request parse(const httplib::Request& req, httplib::Response& res);
    void run(const Request& r, httplib::Response& res);

    const Settings& s_;
    DbPool& pool_;
    const SchemaCache& cache_;
};

// HTTP status for a database error, as PostgREST maps SQLSTATE classes.
int status_for_sqlstate(const std::string& code, bool anon);
void send_rest_error(httplib::Response& res, const RestError& e);

} // namespace devstack::rest
