-- Demo data, safe to load again and again: fixed ids, rows that exist are left as they are
-- (so edits made in the app survive), passwords follow the current settings.
-- Reads velmora.demo_email/demo_password/second_email/second_password (transaction settings).

create temporary table demo_users (id uuid, email text, password text, full_name text)
    on commit drop;
insert into demo_users values
    ('d0000000-0000-4000-8000-000000000001', current_setting('velmora.demo_email'),
     current_setting('velmora.demo_password'), 'Demo User'),
    ('d0000000-0000-4000-8000-000000000002', current_setting('velmora.second_email'),
     current_setting('velmora.second_password'), 'Second User'),
    ('d0000000-0000-4000-8000-000000000003', 'studio@velmora.local', null, 'Velmora Studio');

insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data,
                        raw_user_meta_data)
select d.id, lower(d.email),
       case when d.password is null then null else crypt(d.password, gen_salt('bf', 10)) end,
       now(), '{"provider": "email", "providers": ["email"]}',
       jsonb_build_object('full_name', d.full_name)
from demo_users d
on conflict (id) do update
    set email = excluded.email,
        encrypted_password = case
            when excluded.encrypted_password is null then null
            when auth.users.encrypted_password is not null
                 and auth.users.encrypted_password =
                     crypt((select password from demo_users where id = auth.users.id),
                           auth.users.encrypted_password)
                then auth.users.encrypted_password
            else excluded.encrypted_password end,
        email_confirmed_at = coalesce(auth.users.email_confirmed_at, now()),
        updated_at = now();

insert into auth.identities (user_id, provider, provider_id, identity_data, email)
select d.id, 'email', d.id::text,
       jsonb_build_object('sub', d.id::text, 'email', lower(d.email), 'email_verified', true,
                          'phone_verified', false),
       lower(d.email)
from demo_users d
on conflict (provider, provider_id) do update
    set email = excluded.email, identity_data = excluded.identity_data;

update public.profiles p
set plan = v.plan, billing_cycle = 'monthly', full_name = v.full_name
from (values ('d0000000-0000-4000-8000-000000000001'::uuid, 'pro', 'Demo User'),
             ('d0000000-0000-4000-8000-000000000002'::uuid, 'free', 'Second User'),
             ('d0000000-0000-4000-8000-000000000003'::uuid, 'business', 'Velmora Studio'))
     as v(id, plan, full_name)
where p.id = v.id;

insert into public.assistants (id, owner_id, name, purpose, category, role, personality, context,
                               status, created_at)
values
    ('a0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000003', 'Nova',
     'Researches a topic and sums up what matters', 'Research', 'Research Analyst',
     'Curious, precise and calm',
     E'Always cite where a fact comes from.\nPrefer primary sources over summaries.\nFlag anything older than two years.',
     'published', now() - interval '30 days'),
    ('a0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000003', 'Quill',
     'Writes and polishes copy for the web and e-mail', 'Writing', 'Copywriter',
     'Warm, witty and concise',
     E'House style: short sentences, active voice.\nNever use more than one exclamation mark.',
     'published', now() - interval '29 days'),
    ('a0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000001', 'Atlas',
     'Plans the week and keeps projects on track', 'Productivity', 'Operations Planner',
     'Organised and encouraging',
     E'The team ships on Thursdays.\nStand-up is at 9:30 every weekday.',
     'published', now() - interval '20 days'),
    ('a0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000001', 'Sketch',
     'Turns rough ideas into design briefs', 'Design', 'Design Assistant', 'Playful', null,
     'draft', now() - interval '2 days'),
    ('a0000000-0000-4000-8000-000000000005', 'd0000000-0000-4000-8000-000000000002', 'Ledger',
     'Keeps an eye on the household budget', 'Finance', 'Budget Keeper', 'Careful and frank',
     E'Monthly budget: 2,400.\nRent is due on the first.', 'draft', now() - interval '5 days')
on conflict (id) do nothing;

insert into public.workforce_items (id, user_id, assistant_id, created_at)
values
    ('b0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000001', now() - interval '19 days'),
    ('b0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000002', now() - interval '18 days'),
    ('b0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000003', now() - interval '17 days'),
    ('b0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000002',
     'a0000000-0000-4000-8000-000000000001', now() - interval '4 days'),
    ('b0000000-0000-4000-8000-000000000005', 'd0000000-0000-4000-8000-000000000002',
     'a0000000-0000-4000-8000-000000000005', now() - interval '4 days')
on conflict do nothing;

insert into public.tasks (id, user_id, assistant_id, title, status, output, created_at)
values
    ('c0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000001', 'Summarise this week''s news on solar storage',
     'done',
     E'Solar storage this week, in short:\n\n1. Grid batteries passed 10 GW of new capacity.\n2. Two home-battery makers cut prices by about 15%.\n3. A long-duration iron-air pilot started in the Midwest.\n\nSources are listed in the shared folder.',
     now() - interval '3 days'),
    ('c0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000002', 'Draft a launch e-mail for the spring collection',
     'in_progress', null, now() - interval '2 hours'),
    ('c0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-000000000003', 'Plan next week''s sprint review',
     'pending', null, now() - interval '10 minutes'),
    ('c0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000002',
     'a0000000-0000-4000-8000-000000000005', 'List the bills due this month', 'done',
     E'Bills due this month:\n- Rent, on the 1st\n- Electricity, on the 12th', now() - interval '1 day')
on conflict (id) do nothing;

insert into devstack.held_tasks (task_id)
values ('c0000000-0000-4000-8000-000000000002'), ('c0000000-0000-4000-8000-000000000003')
on conflict do nothing;

insert into public.quorvane_chats (id, user_id, title, created_at)
values
    ('e0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000001',
     'Ideas for a team offsite', now() - interval '2 days'),
    ('e0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000001',
     'Explain vector databases simply', now() - interval '1 day'),
    ('e0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000002',
     'Weekend recipe plan', now() - interval '6 hours')
on conflict (id) do nothing;

insert into public.quorvane_messages (id, chat_id, role, content, created_at)
values
    ('f0000000-0000-4000-8000-000000000001', 'e0000000-0000-4000-8000-000000000001', 'user',
     'Give me three ideas for a one-day team offsite.', now() - interval '2 days'),
    ('f0000000-0000-4000-8000-000000000002', 'e0000000-0000-4000-8000-000000000001', 'assistant',
     E'1. A guided hike with a picnic lunch.\n2. A cooking class where teams make one course each.\n3. A half-day hackathon on a fun internal tool.',
     now() - interval '2 days' + interval '5 seconds'),
    ('f0000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000002', 'user',
     'Explain vector databases like I am new to them.', now() - interval '1 day'),
    ('f0000000-0000-4000-8000-000000000004', 'e0000000-0000-4000-8000-000000000002', 'assistant',
     'A vector database stores meanings as lists of numbers, so it can find things that are similar rather than identical.',
     now() - interval '1 day' + interval '5 seconds'),
    ('f0000000-0000-4000-8000-000000000005', 'e0000000-0000-4000-8000-000000000003', 'user',
     'Plan two easy dinners for the weekend.', now() - interval '6 hours')
on conflict (id) do nothing;
