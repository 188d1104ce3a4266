/*
 * Reads the tables, columns and foreign keys of the public schema from the PostgreSQL catalogue
 * into a map, then answers lookups from that map without going back to the database. Loading fills
 * a local map and moves it into place last; a relation lookup searches the keys of both tables.
 * Lookups hand out pointers into the stored data, so a later load or add can leave them dangling.
 */
#include "rest_schema.h"

namespace devstack::rest {

const Column* Table::column(const std::string& name) const
{
    for (const auto& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

void SchemaCache::load(pqxx::connection& conn)
{
    pqxx::read_transaction tx(conn);
    std::map<std::string, Table> tables;
    auto cols = tx.exec("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                        "join pg_attribute a on a.attrelid = c.oid "
                        "where n.nspname = 'public' and c.relkind in ('r', 'v', 'p', 'm') "
                        "and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum");
    for (const auto& row : cols) {
        Table& t = tables[row[0].as<std::string>()];
        t.name = row[0].as<std::string>();
        t.columns.push_back({row[1].as<std::string>(), row[2].as<std::string>()});
    }
    // Sorting by constraint name decides which key relation() finds first when several keys link
    // the same two tables.
    auto fks =
        tx.exec("select src.relname, sa.attname, dst.relname, da.attname "
                "from pg_constraint k "
                "join pg_class src on src.oid = k.conrelid join pg_namespace sn on sn.oid = "
                "src.relnamespace "
                "join pg_class dst on dst.oid = k.confrelid join pg_namespace dn on dn.oid = "
                "dst.relnamespace "
                "join pg_attribute sa on sa.attrelid = k.conrelid and sa.attnum = k.conkey[1] "
                "join pg_attribute da on da.attrelid = k.confrelid and da.attnum = k.confkey[1] "
                "where k.contype = 'f' and array_length(k.conkey, 1) = 1 "
                "and sn.nspname = 'public' and dn.nspname = 'public' order by k.conname");
    for (const auto& row : fks) {
        auto it = tables.find(row[0].as<std::string>());
        if (it != tables.end())
            it->second.foreign_keys.push_back(
                {row[1].as<std::string>(), row[2].as<std::string>(), row[3].as<std::string>()});
    }
    // Reached only after both queries succeeded, so an exception leaves the previous catalogue in
    // place.
    tables_ = std::move(tables);
}

void SchemaCache::add(Table table)
{
    const std::string name = table.name;
    tables_[name] = std::move(table);
}

const Table* SchemaCache::table(const std::string& name) const
{
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
}

std::optional<SchemaCache::Relation> SchemaCache::relation(const Table& from,
                                                           const std::string& to) const
{
    const Table* target = table(to);
    if (!target)
        return std::nullopt;
    // If tasks.assistant_id references assistants.id, going from tasks to assistants matches here,
    // joining assistant_id to id. A table that references itself also matches here, so it is
    // treated as to-one.
    for (const auto& fk : from.foreign_keys)
        if (fk.ref_table == to)
            return Relation{target, true, fk.column, fk.ref_column};
    // Going from assistants to tasks matches here instead, with the columns swapped: source id,
    // target assistant_id.
    for (const auto& fk : target->foreign_keys)
        if (fk.ref_table == from.name)
            return Relation{target, false, fk.ref_column, fk.column};
    return std::nullopt;
}

} // namespace devstack::rest
