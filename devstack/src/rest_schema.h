#pragma once

#include <map>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace devstack::rest {

struct Column
{
    std::string name;
    std::string type; // format_type() text, e.g. "uuid", "text", "jsonb"
};

struct ForeignKey
{
    std::string column;
    std::string ref_table;
    std::string ref_column;
};

struct Table
{
    std::string name;
    std::vector<Column> columns;
    std::vector<ForeignKey> foreign_keys; // single-column keys only
    const Column* column(const std::string& name) const;
};

// The catalogue of the exposed schema, read once at start: every identifier in a request is
// looked up here before it reaches SQL.
class SchemaCache
{
public:
    void load(pqxx::connection& conn);
    void add(Table table); // a catalogue known beforehand (fuzzing)
    const Table* table(const std::string& name) const;

    struct Relation
    {
        const Table* target;
        bool to_one;               // the source row holds the key
        std::string source_column; // column of the source table in the join
        std::string target_column; // column of the target table in the join
    };
    std::optional<Relation> relation(const Table& from, const std::string& to) const;

private:
    std::map<std::string, Table> tables_;
};

} // namespace devstack::rest
