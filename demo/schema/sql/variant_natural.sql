-- The natural variant of the company database: the same objects, columns and rows as the
-- reference one, built with the other choices a company database may make, so that the
-- client is seen to rely on nothing beyond the names, columns and types it uses:
--   b2b_cmd_poz    keyed by its order and its article (an order holds an article once; the
--                  reference rows that repeat an article are summed), no surrogate key,
--                  columns in another order and columns the client never reads;
--   e_precmd_poz   known by its eight columns through a unique constraint, not a primary key,
--                  and a column the client never reads;
--   b2b_cmd        a column the client never reads;
--   data_list      one plain table of one row that every session shares: no id, no key, its
--                  columns in another order;
--   view_pret_politica_pret_client_gr, view_echivalent_ps
--                  plain tables holding the rows their views give, with a column of their
--                  own in front; the views move to the schema vederi_sursa and refill the
--                  tables once per transaction that changes a table they read.
-- Run after the reference build (data, constraints and rights), with :app_user set.
set client_min_messages = warning;

-- ---------------------------------------------------------------- order lines

create table b2b_cmd_poz_nat (
    articol    varchar(200) not null,
    cant       double precision not null,
    obs_linie  text,
    data_crono timestamp(6) not null,
    data_ins   timestamp(6) not null default clock_timestamp(),
    constraint b2b_cmd_poz_nat_pkey primary key (data_crono, articol)
);
insert into b2b_cmd_poz_nat (articol, cant, data_crono)
select articol, sum(cant), data_crono from b2b_cmd_poz group by data_crono, articol;
drop table b2b_cmd_poz;
alter table b2b_cmd_poz_nat rename to b2b_cmd_poz;
alter table b2b_cmd_poz rename constraint b2b_cmd_poz_nat_pkey to b2b_cmd_poz_pkey;
alter table b2b_cmd_poz
    add foreign key (data_crono) references b2b_cmd on update cascade on delete cascade,
    add foreign key (articol) references articol on update cascade,
    add constraint b2b_cmd_poz_cant_check check (cant between -1e9 and 1e9);
create trigger b2b_cmd_poz_verifica before insert or update or delete on b2b_cmd_poz
    for each row execute function b2b_cmd_poz_verifica();
grant select, insert, update, delete on b2b_cmd_poz to :"app_user";

alter table b2b_cmd add column obs_intern text;

-- ---------------------------------------------------------------- pre-order lines

alter table e_precmd_poz
    drop constraint e_precmd_poz_pkey,
    add constraint e_precmd_poz_linie
        unique (data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim),
    add column obs_intern text;

-- ---------------------------------------------------------------- date settings

-- The table starts with the dates the reference view shows a new session; the view reading
-- it is made again on the table.
alter view data_list rename to data_list_sesiune;
create table data_list (
    moneda_raportare varchar(3),
    curs_raportare   double precision,
    data_sf_bal      date,
    data_incep_bal   date,
    data_sf_f        date,
    data_incep_f     date,
    data_sf          date,
    data_incep       date not null
);
insert into data_list (moneda_raportare, curs_raportare, data_sf_bal, data_incep_bal, data_sf_f,
                       data_incep_f, data_sf, data_incep)
select moneda_raportare, curs_raportare, data_sf_bal, data_incep_bal, data_sf_f, data_incep_f,
       data_sf, data_incep
from data_list_sesiune;
do $$
begin
    execute 'create or replace view view_doc_com_rest as '
        || replace(pg_get_viewdef('view_doc_com_rest'::regclass), 'data_list_sesiune', 'data_list');
end
$$;
drop view data_list_sesiune;
drop function data_list_scrie();
drop function data_list_implicit();
grant select, insert, update, delete on data_list to :"app_user";

-- ---------------------------------------------------------------- views made tables

create schema vederi_sursa;
revoke all on schema vederi_sursa from public;
create table vederi_sursa.tabele (
    tabela  text primary key, -- the table in public, named as the view was
    coloane text not null     -- the view's columns, in its order
);

-- Refills every table from its view, once per transaction (later events of the same
-- transaction find it done: they all fire at its end).
create function vederi_sursa.reumple() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    t record;
begin
    if current_setting('vederi_sursa.reumplut', true) = txid_current()::text then
        return null;
    end if;
    perform set_config('vederi_sursa.reumplut', txid_current()::text, true);
    for t in select * from vederi_sursa.tabele loop
        execute format('delete from public.%I', t.tabela);
        execute format('insert into public.%I (%s) select %s from vederi_sursa.%I',
                       t.tabela, t.coloane, t.coloane, t.tabela);
    end loop;
    return null;
end
$$;

do $$
declare
    v text;
    cols text;
    base regclass;
begin
    foreach v in array array['view_pret_politica_pret_client_gr', 'view_echivalent_ps'] loop
        select string_agg(quote_ident(attname), ', ' order by attnum) into cols
          from pg_attribute where attrelid = format('public.%I', v)::regclass and attnum > 0
           and not attisdropped;
        execute format('alter view public.%I set schema vederi_sursa', v);
        execute format('create table public.%I as select clock_timestamp() as incarcat, %s '
                       'from vederi_sursa.%I', v, cols, v);
        execute format('alter table public.%I alter column incarcat set default clock_timestamp()', v);
        insert into vederi_sursa.tabele values (v, cols);
    end loop;

    -- The tables the views read, through other views and through the SQL functions they
    -- call (a function with a SQL body records the tables it reads) too.
    for base in
        with recursive dep(classid, oid) as (
            select 'pg_class'::regclass, format('vederi_sursa.%I', t.tabela)::regclass::oid
              from vederi_sursa.tabele t
            union
            select d.refclassid::regclass, d.refobjid
              from dep
              left join pg_rewrite r on dep.classid = 'pg_class'::regclass and r.ev_class = dep.oid
              join pg_depend d on (d.classid = 'pg_rewrite'::regclass and d.objid = r.oid)
                               or (dep.classid = 'pg_proc'::regclass
                                   and d.classid = 'pg_proc'::regclass and d.objid = dep.oid)
             where d.refclassid in ('pg_class'::regclass, 'pg_proc'::regclass)
               and d.refobjid <> dep.oid)
        select dep.oid::regclass from dep join pg_class c on c.oid = dep.oid
         where dep.classid = 'pg_class'::regclass and c.relkind = 'r'
    loop
        execute format('create constraint trigger vederi_reumple after insert or update or delete '
                       'on %s deferrable initially deferred for each row '
                       'execute function vederi_sursa.reumple()', base);
    end loop;
end
$$;

grant select on view_pret_politica_pret_client_gr, view_echivalent_ps to :"app_user";
