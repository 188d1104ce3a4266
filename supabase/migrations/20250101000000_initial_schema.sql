-- Velmora: the six tables of the desktop client, with row-level security.
-- Policies call (select auth.uid()) so that Postgres evaluates it once per statement.

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    plan text not null default 'free',
    billing_cycle text default 'monthly',
    full_name text,
    created_at timestamptz not null default now()
);

create table public.assistants (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    name text not null,
    purpose text,
    category text,
    role text,
    personality text,
    context text,
    status text not null default 'draft',
    created_at timestamptz not null default now()
);
create index assistants_owner_created_idx on public.assistants (owner_id, created_at desc);
create index assistants_published_idx on public.assistants (status) where status = 'published';

create table public.workforce_items (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    assistant_id uuid not null references public.assistants (id) on delete cascade,
    created_at timestamptz not null default now(),
    unique (user_id, assistant_id)
);
create index workforce_items_assistant_idx on public.workforce_items (assistant_id);

create table public.tasks (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    -- A task outlives the assistant that did it.
    assistant_id uuid references public.assistants (id) on delete set null,
    title text not null,
    status text not null default 'pending'
        check (status in ('pending', 'in_progress', 'done', 'failed')),
    output text,
    created_at timestamptz not null default now()
);
create index tasks_user_created_idx on public.tasks (user_id, created_at desc);
create index tasks_assistant_idx on public.tasks (assistant_id);
create index tasks_pending_idx on public.tasks (created_at) where status = 'pending';

create table public.quorvane_chats (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    title text not null default 'New chat',
    created_at timestamptz not null default now()
);
create index quorvane_chats_user_created_idx on public.quorvane_chats (user_id, created_at desc);

create table public.quorvane_messages (
    id uuid primary key default gen_random_uuid(),
    chat_id uuid not null references public.quorvane_chats (id) on delete cascade,
    role text not null check (role in ('user', 'assistant')),
    content text not null,
    created_at timestamptz not null default now()
);
create index quorvane_messages_chat_created_idx on public.quorvane_messages (chat_id, created_at);

-- Privileges: explicit, so that the result does not depend on the project's default grants.
revoke all on public.profiles, public.assistants, public.workforce_items, public.tasks,
    public.quorvane_chats, public.quorvane_messages from anon, authenticated;
grant select on public.profiles to authenticated;
grant select on public.assistants to anon;
grant select, insert, update, delete on public.assistants, public.workforce_items,
    public.quorvane_chats to authenticated;
grant select, insert, delete on public.tasks, public.quorvane_messages to authenticated;
grant all on public.profiles, public.assistants, public.workforce_items, public.tasks,
    public.quorvane_chats, public.quorvane_messages to service_role;

alter table public.profiles enable row level security;
alter table public.assistants enable row level security;
alter table public.workforce_items enable row level security;
alter table public.tasks enable row level security;
alter table public.quorvane_chats enable row level security;
alter table public.quorvane_messages enable row level security;

-- Profiles are read by their own user and written only by the service.
create policy "profiles: own row is readable" on public.profiles
    for select to authenticated using (id = (select auth.uid()));

-- An assistant is visible to its owner, to users who have it in their workforce, and to
-- everyone once published; only its owner changes it.
create policy "assistants: published ones are public" on public.assistants
    for select to anon using (status = 'published');
-- Reads the caller's workforce without its policies, which themselves look at assistants.
create function public.in_my_workforce(assistant uuid) returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (select 1 from public.workforce_items w
                   where w.assistant_id = assistant and w.user_id = (select auth.uid()))
$$;
revoke execute on function public.in_my_workforce(uuid) from public, anon;
grant execute on function public.in_my_workforce(uuid) to authenticated;

create policy "assistants: visible" on public.assistants
    for select to authenticated using (
        status = 'published'
        or owner_id = (select auth.uid())
        or public.in_my_workforce(id));
create policy "assistants: owner creates" on public.assistants
    for insert to authenticated with check (owner_id = (select auth.uid()));
create policy "assistants: owner updates" on public.assistants
    for update to authenticated
    using (owner_id = (select auth.uid())) with check (owner_id = (select auth.uid()));
create policy "assistants: owner deletes" on public.assistants
    for delete to authenticated using (owner_id = (select auth.uid()));

create policy "workforce: own rows" on public.workforce_items
    for select to authenticated using (user_id = (select auth.uid()));
create policy "workforce: add a visible assistant" on public.workforce_items
    for insert to authenticated with check (
        user_id = (select auth.uid())
        and exists (select 1 from public.assistants a
                    where a.id = workforce_items.assistant_id
                      and (a.status = 'published' or a.owner_id = (select auth.uid()))));
create policy "workforce: remove own rows" on public.workforce_items
    for delete to authenticated using (user_id = (select auth.uid()));

-- Status and output belong to the backend: a user submits pending work only.
create policy "tasks: own rows" on public.tasks
    for select to authenticated using (user_id = (select auth.uid()));
create policy "tasks: submit own pending work" on public.tasks
    for insert to authenticated with check (
        user_id = (select auth.uid())
        and status = 'pending'
        and output is null
        and (assistant_id is null
             or exists (select 1 from public.assistants a where a.id = tasks.assistant_id)));
create policy "tasks: delete own rows" on public.tasks
    for delete to authenticated using (user_id = (select auth.uid()));

create policy "chats: own rows" on public.quorvane_chats
    for all to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

create policy "messages: rows of own chats" on public.quorvane_messages
    for select to authenticated using (
        exists (select 1 from public.quorvane_chats c
                where c.id = quorvane_messages.chat_id and c.user_id = (select auth.uid())));
create policy "messages: add to own chats" on public.quorvane_messages
    for insert to authenticated with check (
        exists (select 1 from public.quorvane_chats c
                where c.id = quorvane_messages.chat_id and c.user_id = (select auth.uid())));
create policy "messages: delete from own chats" on public.quorvane_messages
    for delete to authenticated using (
        exists (select 1 from public.quorvane_chats c
                where c.id = quorvane_messages.chat_id and c.user_id = (select auth.uid())));

-- Every new user gets a profile.
create function public.handle_new_user() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.profiles (id, full_name)
    values (new.id, new.raw_user_meta_data ->> 'full_name')
    on conflict (id) do nothing;
    return new;
end
$$;
revoke execute on function public.handle_new_user() from public, anon, authenticated;

create trigger on_auth_user_created
    after insert on auth.users
    for each row execute function public.handle_new_user();
