-- Company ERP database: the date settings, views, the materialized view and the triggers.
-- Functions that write tables the application role may not write themselves (the ERP
-- order document made from a B2B order) run as their owner, with a fixed
-- search_path so that nothing a session creates can stand in for the tables they use.
set client_min_messages = warning;

-- ====================================================================== date settings
--
-- data_list holds the reference dates that the statement screens hand to the views and
-- reports. Each database session has its own row, so one user's search never moves the
-- dates another user's views read: the row lives in a session setting (erp.data_list, a
-- JSON object) and the view shows it, or the defaults until the session writes it. The
-- row is always there, so "edit the first row" always finds one. Writes go through
-- INSTEAD OF triggers; the key to write by is the column id (always 1).

create function data_list_implicit() returns jsonb
language sql stable as $$
    select jsonb_build_object(
        'data_incep',       date_trunc('year', current_date)::date,
        'data_sf',          current_date,
        'data_incep_f',     date_trunc('year', current_date)::date,
        'data_sf_f',        current_date,
        'data_incep_bal',   date_trunc('year', current_date)::date,
        'data_sf_bal',      current_date,
        'moneda_raportare', 'LEI',
        'curs_raportare',   1)
$$;

create view data_list as
select (r ->> 'data_incep')::date                     as data_incep,
       (r ->> 'data_sf')::date                        as data_sf,
       (r ->> 'data_incep_f')::date                   as data_incep_f,
       (r ->> 'data_sf_f')::date                      as data_sf_f,
       (r ->> 'data_incep_bal')::date                 as data_incep_bal,
       (r ->> 'data_sf_bal')::date                    as data_sf_bal,
       (r ->> 'moneda_raportare')::varchar(3)         as moneda_raportare,
       (r ->> 'curs_raportare')::double precision     as curs_raportare,
       1                                              as id
from (select coalesce(nullif(current_setting('erp.data_list', true), '')::jsonb,
                      data_list_implicit()) as r) as s;

comment on view data_list is
    'The reference dates of this database session (one row; write it by id = 1).';

create function data_list_scrie() returns trigger
language plpgsql as $$
begin
    if tg_op = 'DELETE' then
        -- forgetting the row brings the defaults back
        perform set_config('erp.data_list', '', false);
        return old;
    end if;
    if new.id is distinct from 1 then
        new.id := 1;
    end if;
    -- a session setting set here is undone with the transaction if it fails
    perform set_config('erp.data_list', jsonb_build_object(
        'data_incep',       new.data_incep,
        'data_sf',          new.data_sf,
        'data_incep_f',     new.data_incep_f,
        'data_sf_f',        new.data_sf_f,
        'data_incep_bal',   new.data_incep_bal,
        'data_sf_bal',      new.data_sf_bal,
        'moneda_raportare', new.moneda_raportare,
        'curs_raportare',   new.curs_raportare)::text, false);
    return new;
end
$$;

create trigger data_list_scrie instead of insert or update or delete on data_list
    for each row execute function data_list_scrie();

-- ====================================================================== prices and stock

-- The latest exchange rate known today for each currency; lei count 1. One row per currency
-- by its distinct on, so that a query that joins it and reads none of its columns (an order's
-- lines priced in their own currency) leaves it out.
create view view_curs_curent as
select distinct on (moneda) moneda, data_curs, curs
from (select 'LEI'::varchar(3) as moneda, current_date as data_curs, 1::double precision as curs
      union all
      (select distinct on (moneda) moneda, data_curs, curs
       from curs_valutar
       where data_curs <= current_date
         and moneda <> 'LEI'
       order by moneda, data_curs desc)) as r
order by moneda, data_curs desc;

-- Whether an article is offered to dealers (offered, and not discontinued): the built-in
-- comparison true > false, declared costly for the planner. Pricing an article is costly
-- (numeric rounding) while the planner's figures for it are not, so that for a large order it
-- would price the dealer's whole catalogue and join the order's lines afterwards. This
-- function tells it the cost on the articles' side: prices are computed only for the
-- articles a query asks for (the lines of one order), whatever the statistics say, while
-- the call itself costs no more than the comparison.
create function articol_oferit_b2b(da_nu_b2b boolean, discontinued boolean) returns boolean
language internal immutable strict parallel safe cost 1000 as 'boolgt';

-- The discount of every dealer on every price group (and on articles without one, under
-- the group ''): the dealer's own discount on the group, else its price policy's, else none;
-- only dealers with a price policy that are not discontinued. partener_pret_gr keeps these
-- rows (triggers on partener, partener_gr_discount, politica_pret_gr and gr_articol_pret), so
-- that pricing an article for a dealer is one look-up of the dealer's group instead of the
-- dealer, its discount and its policy's.
create view view_partener_pret_gr_calc as
select p.partener,
       g.gr_articol_pret,
       p.politica_pret,
       coalesce(pgd.proc_discount, ppg.proc_discount, 0) as proc_discount
from partener p
cross join (select gr_articol_pret from gr_articol_pret
            union
            select ''::varchar(30)) as g
left join partener_gr_discount pgd on pgd.partener        = p.partener
                                  and pgd.gr_articol_pret = g.gr_articol_pret
left join politica_pret_gr ppg on ppg.politica_pret   = p.politica_pret
                              and ppg.gr_articol_pret = g.gr_articol_pret
where p.politica_pret is not null
  and not p.discontinued;

create table partener_pret_gr (
    partener        varchar(100)     not null,
    gr_articol_pret varchar(30)      not null,
    politica_pret   varchar(10)      not null,
    proc_discount   double precision not null,
    primary key (partener, gr_articol_pret)
);

-- Makes the rows of the partners named current (of every partner when none are).
create function partener_pret_gr_actualizeaza(p_parteneri varchar[]) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    if p_parteneri is null then
        lock table partener_pret_gr in exclusive mode;
        delete from partener_pret_gr;
        insert into partener_pret_gr select * from view_partener_pret_gr_calc;
        return;
    end if;
    -- two transactions changing the same partner take turns
    perform pg_advisory_xact_lock(8425, hashtext(k.partener))
    from (select distinct partener from unnest(p_parteneri) as k(partener) order by 1) as k;
    delete from partener_pret_gr where partener = any (p_parteneri);
    insert into partener_pret_gr
    select c.* from view_partener_pret_gr_calc c where c.partener = any (p_parteneri);
end
$$;

create function partener_pret_gr_schimbat() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_parteneri varchar[];
begin
    if tg_table_name = 'gr_articol_pret' then
        perform partener_pret_gr_actualizeaza(null);
        return null;
    end if;
    if tg_table_name = 'politica_pret_gr' then
        execute format('select array_agg(p.partener) from partener p
                        where p.politica_pret in (select politica_pret from (%s) as r)',
                       doc_sold_randuri(tg_op))
        into v_parteneri;
    else
        execute format('select array_agg(distinct partener) from (%s) as r', doc_sold_randuri(tg_op))
        into v_parteneri;
    end if;
    if v_parteneri is not null then
        perform partener_pret_gr_actualizeaza(v_parteneri);
    end if;
    return null;
end
$$;

create trigger partener_pret_gr_ins after insert on partener referencing new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_upd after update on partener referencing old table as vechi new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_del after delete on partener referencing old table as vechi
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_ins after insert on partener_gr_discount referencing new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_upd after update on partener_gr_discount
    referencing old table as vechi new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_del after delete on partener_gr_discount referencing old table as vechi
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_ins after insert on politica_pret_gr referencing new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_upd after update on politica_pret_gr referencing old table as vechi new table as nou
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr_del after delete on politica_pret_gr referencing old table as vechi
    for each statement execute function partener_pret_gr_schimbat();
create trigger partener_pret_gr after insert or update or delete or truncate on gr_articol_pret
    for each statement execute function partener_pret_gr_schimbat();

-- Every article offered to dealers, for every dealer, with the dealer's price: a net price
-- of the dealer's policy for the article when there is one, else the list price less the
-- dealer's discount on the article's price group. Articles without a list price have no
-- dealer price. The lines of one order are priced article by article (index look-ups of the
-- article, the dealer's discount on its group and the policy's net price); a whole catalogue
-- is priced by hashing. The dealer's discounts are found by its key, whatever the number of
-- dealers.
create view view_partener_articol_pret as
select g.partener::varchar(100) as partener,
       a.articol,
       a.den_articol,
       a.cod_bare,
       a.gr_articol_pret,
       a.grupa_articol,
       a.producator,
       a.pret_vanz_lei,
       a.pret_vanz_mon,
       a.moneda,
       x.proc_discount,
       round((x.pret_pp_mon * c.curs)::numeric, 4)::double precision as pret_pp_lei,
       x.pret_pp_mon,
       g.politica_pret::varchar(10) as politica_pret,
       -- pret_pp_mon is not null, without computing it
       ppa.pret_mon is not null or x.pret_lista is not null as are_pret
from articol a
join partener_pret_gr g on g.gr_articol_pret = coalesce(a.gr_articol_pret, '')
left join politica_pret_articol ppa on ppa.politica_pret = g.politica_pret
                                   and ppa.articol       = a.articol
left join view_curs_curent c on c.moneda = a.moneda
cross join lateral (
    select case when ppa.pret_mon is not null
                then round(((1 - ppa.pret_mon / nullif(b.pret_lista, 0)) * 100)::numeric, 2)::double precision
                when b.pret_lista is not null
                then b.discount
           end as proc_discount,
           case when ppa.pret_mon is not null
                then ppa.pret_mon
                else round((b.pret_lista * (1 - b.discount / 100))::numeric, 4)::double precision
           end as pret_pp_mon,
           b.pret_lista
    from (select case when a.moneda = 'LEI' then coalesce(a.pret_vanz_lei, a.pret_vanz_mon)
                      else a.pret_vanz_mon end as pret_lista,
                 g.proc_discount as discount) as b
) as x
where articol_oferit_b2b(a.da_nu_b2b, a.discontinued);

-- The dealers' prices, for the articles that have one.
create view view_pret_politica_pret_client_gr as
select partener,
       articol,
       gr_articol_pret,
       politica_pret,
       pret_vanz_lei,
       pret_vanz_mon,
       moneda,
       proc_discount,
       pret_pp_lei,
       pret_pp_mon
from view_partener_articol_pret
where are_pret;

-- Stock that dealers may order, by warehouse: what lies in the warehouses offered to
-- dealers less what the ERP order documents not yet closed keep for their partners.
create view view_stoc_disponibil as
select s.magazie,
       s.articol,
       s.cant                                       as cant_stoc,
       coalesce(r.cant_rezervata, 0)                as cant_rezervata,
       s.cant - coalesce(r.cant_rezervata, 0)       as cant_disponibila
from stoc s
join magazie m on m.magazie = s.magazie and m.da_nu_b2b
left join (select p.magazie, p.articol, sum(p.cant) as cant_rezervata
           from doc d
           join doc_poz p on p.data_doc = d.data_doc and p.tip_doc = d.tip_doc and p.nr_doc = d.nr_doc
           where d.tip_doc = 'CmdB2B'
             and d.data_inchidere is null
             and d.data_anulare is null
           group by p.magazie, p.articol) as r on r.magazie = s.magazie and r.articol = s.articol;

-- One row per dealer and article: prices and the quantity available over all warehouses
-- (empty when nothing is available).
create view view_partener_articol_pretpp_stoc_b2b as
select pa.partener,
       pa.articol,
       pa.den_articol,
       pa.cod_bare,
       pa.gr_articol_pret,
       pa.pret_vanz_lei,
       pa.pret_vanz_mon,
       pa.moneda,
       pa.proc_discount,
       pa.pret_pp_lei,
       pa.pret_pp_mon,
       pa.politica_pret,
       s.cant,
       pa.producator,
       pa.grupa_articol
from view_partener_articol_pret pa
left join (select articol, sum(cant_disponibila) as cant
           from view_stoc_disponibil
           where cant_disponibila > 0
           group by articol) as s on s.articol = pa.articol;

-- One row per dealer, article and source warehouse that has some available; an article
-- available nowhere gives one row without a warehouse.
create view view_partener_articol_pretpp_stoc_ma_b2b as
select pa.partener,
       pa.articol,
       pa.den_articol,
       pa.cod_bare,
       pa.gr_articol_pret,
       pa.pret_vanz_lei,
       pa.pret_vanz_mon,
       pa.moneda,
       pa.proc_discount,
       pa.pret_pp_lei,
       pa.pret_pp_mon,
       pa.politica_pret,
       s.magazie as magazie_sursa,
       s.cant,
       pa.producator,
       pa.grupa_articol
from view_partener_articol_pret pa
left join (select magazie, articol, cant_disponibila as cant
           from view_stoc_disponibil
           where cant_disponibila > 0) as s on s.articol = pa.articol;

-- Groups of equivalent articles: the codes as an array and their barcodes as one text.
create view view_echivalent_ps as
select e.id_echivalent,
       array_agg(e.articol order by e.articol)::varchar(200)[]                          as echivalent_ps,
       string_agg(a.cod_bare, ', ' order by e.articol) filter (where a.cod_bare is not null) as echivalent_ps_cod_bare
from articol_echivalent e
left join articol a on a.articol = e.articol
group by e.id_echivalent;

-- ====================================================================== collections and debts

-- What diminishes the amount due on a document: the payments allotted to it, and the credit
-- notes (documents of negative value that reverse it), in both directions, so that the
-- reversed document and the credit note settle each other. Written per document (the lateral
-- part reads only what refers to it): doc_dimin below keeps these rows, and the triggers
-- compute them for the documents a change touches.
create view view_doc_fin_dimin_calc as
select t.data_doc,
       t.tip_doc,
       t.nr_doc,
       x.partener,
       x.data_doc_fin,
       x.tip_doc_fin,
       x.nr_doc_fin,
       x.val_incasata,
       x.data_repartizare
from doc t
cross join lateral (
    select t.partener,
           r.data_doc_fin,
           r.tip_doc_fin,
           r.nr_doc_fin,
           r.val_repartizata as val_incasata,
           r.data_repartizare
    from doc_fin_repartizare r
    join doc f on f.data_doc = r.data_doc_fin and f.tip_doc = r.tip_doc_fin and f.nr_doc = r.nr_doc_fin
    where r.data_doc = t.data_doc and r.tip_doc = t.tip_doc and r.nr_doc = t.nr_doc
      and f.data_anulare is null
    union all
    select s.partener,
           s.data_doc,
           s.tip_doc,
           s.nr_doc,
           -s.val_mon,
           s.data_doc
    from doc s
    where s.data_doc_ref = t.data_doc and s.tip_doc_ref = t.tip_doc and s.nr_doc_ref = t.nr_doc
      and s.nr_doc_ref is not null
      and s.val_mon < 0
      and s.data_anulare is null
    union all
    select t.partener,
           t.data_doc_ref,
           t.tip_doc_ref,
           t.nr_doc_ref,
           t.val_mon,
           t.data_doc
    where t.nr_doc_ref is not null
      and t.val_mon < 0
      and t.data_anulare is null
) as x;

-- The rows of view_doc_fin_dimin_calc for every document, kept by the triggers of doc_sold
-- (the same changes touch both), so that a query joining some documents to the
-- diminishments, as the invoices with their payments and the amounts left at a date do, reads
-- each document's with one index look-up (its payments, the payments' cancellation and the
-- credit notes already resolved).
create table doc_dimin as select * from view_doc_fin_dimin_calc with no data;
create index doc_dimin_doc on doc_dimin (data_doc, tip_doc, nr_doc)
    include (partener, data_doc_fin, tip_doc_fin, nr_doc_fin, val_incasata, data_repartizare);

create view view_doc_fin_dimin_comp as
select data_doc, tip_doc, nr_doc, partener, data_doc_fin, tip_doc_fin, nr_doc_fin, val_incasata, data_repartizare
from doc_dimin;

-- ---------------------------------------------------------------- balance of each document
--
-- What each document followed for collection still owes, and what each payment has not yet
-- had allotted, kept current by the triggers below as documents, their lines, allotments,
-- document types and articles' price groups change; the documents still open are found by a
-- partial index. Today's debts (the view below, refreshed by the statement screen at every
-- search) read only these, so a refresh costs what the open documents cost, not what five
-- years of invoices do. grupe holds the document's value per price group of its lines
-- ([{"g": group or null, "v": value}], null without lines); achitat_la, for a document
-- settled in full, the date from which nothing is left of it (its last diminishment), so
-- that the amounts left at a date need look only at documents not settled by then.
create table doc_sold (
    data_doc      date             not null,
    tip_doc       varchar(7)       not null,
    nr_doc        varchar(15)      not null,
    partener      varchar(100),
    urm_incasare  boolean          not null,
    moneda        varchar(3),
    curs          double precision,
    val_mon       double precision,
    data_scadenta date,
    dimin         double precision not null,
    grupe         jsonb,
    deschis       boolean          not null,
    achitat_la    date,
    primary key (data_doc, tip_doc, nr_doc)
);
create index doc_sold_deschise on doc_sold (partener) where deschis;
-- the amounts left at a date read a partner's documents not settled by then from this index
-- alone (achitat_la too: an index-only scan needs every column the query names)
create index doc_sold_neachitate on doc_sold (partener, (coalesce(achitat_la, 'infinity'::date)))
    include (data_doc, tip_doc, nr_doc, moneda, curs, val_mon, data_scadenta, achitat_la) where urm_incasare;

-- The latest exchange rate known for each currency, whatever its date (a rate may be entered
-- for the next day); lei count 1. doc_sold_cota values its rows at these rates, so that they
-- are the current rates from the rate's own day on.
create view view_curs_ultim as
select 'LEI'::varchar(3) as moneda, 1::double precision as curs
union all
(select distinct on (moneda) moneda, curs
 from curs_valutar
 where moneda <> 'LEI'
 order by moneda, data_curs desc);

-- The open documents of doc_sold as today's debts split them, with the amounts today's debts
-- show computed ahead: each document followed for collection over the price groups of its
-- lines in proportion to their values (cota; a document without lines stays whole, without a
-- group), each payment not yet allotted in full whole (rest is what is left of it), valued in
-- lei at the latest rate (curs_bnr) and with the partner's credit limit for the group. The
-- base amounts (baza_*, in the document's currency, unrounded) let a reader value a row at
-- another rate. Kept by the triggers of doc_sold and by those of curs_valutar, partener and
-- partener_limita_creditare, so that today's debts (and the refresh of their materialized
-- view) read these rows as they are instead of splitting and valuing every open document anew.
create table doc_sold_cota (
    data_doc             date,
    tip_doc              varchar(7),
    nr_doc               varchar(15),
    partener             varchar(100),
    moneda               varchar(3),
    curs                 double precision,
    data_scadenta        date,
    urm_incasare         boolean,
    gr_articol_pret      varchar(30),
    rest                 double precision,
    val_mon              double precision,
    val_mon_avans        double precision,
    rest_mon_com         double precision,
    baza_val             double precision,
    baza_avans           double precision,
    baza_rest            double precision,
    curs_bnr             double precision,
    val_mon_lei          double precision,
    val_mon_avans_lei    double precision,
    rest_mon_com_lei     double precision,
    limita_creditare_lei double precision
);
create index doc_sold_cota_doc on doc_sold_cota (data_doc, tip_doc, nr_doc);
create index doc_sold_cota_partener on doc_sold_cota (partener);

-- The rows of doc_sold_cota for one row of doc_sold (none when it is not open).
create function doc_sold_cota_calc(s doc_sold) returns setof doc_sold_cota
language sql stable
begin atomic
    select s.data_doc, s.tip_doc, s.nr_doc, s.partener, s.moneda, s.curs,
           case when s.urm_incasare then s.data_scadenta end,
           s.urm_incasare, g.gr_articol_pret, g.rest,
           case when s.urm_incasare then round(g.baza_val::numeric, 2)::double precision
                else g.baza_val end,
           round(g.baza_avans::numeric, 2)::double precision,
           round(g.baza_rest::numeric, 2)::double precision,
           g.baza_val, g.baza_avans, g.baza_rest,
           k.curs,
           round((g.baza_val * k.curs)::numeric, 2)::double precision,
           round((g.baza_avans * k.curs)::numeric, 2)::double precision,
           round((g.baza_rest * k.curs)::numeric, 2)::double precision,
           case when s.urm_incasare and g.gr_articol_pret is not null
                then (select l.limita_creditare_lei from partener_limita_creditare l
                      where l.partener = s.partener and l.gr_articol_pret = g.gr_articol_pret)
                else (select p.limita_creditare_lei from partener p where p.partener = s.partener) end
    from (select x.g::varchar(30) as gr_articol_pret,
                 s.val_mon - s.dimin as rest,
                 s.val_mon * x.cota as baza_val,
                 0::double precision as baza_avans,
                 (s.val_mon - s.dimin) * x.cota as baza_rest
          from (select g.g,
                       coalesce(g.v / nullif(sum(g.v) over (), 0), 1) as cota
                from (select 1) as one
                left join lateral jsonb_to_recordset(s.grupe) as g(g varchar, v double precision) on true) as x
          where s.urm_incasare
          union all
          select null, s.val_mon - s.dimin, s.val_mon, s.val_mon - s.dimin, 0
          where not s.urm_incasare
            and round((s.val_mon - s.dimin)::numeric, 2) > 0) as g
    left join view_curs_ultim k on k.moneda = s.moneda
    where s.deschis;
end;

-- The plain definition of doc_sold_cota: the rows of every open document.
create view view_doc_sold_cota_calc as
select c.*
from doc_sold s
cross join lateral doc_sold_cota_calc(s) as c
where s.deschis;

-- Values the rows of doc_sold_cota at the latest rates again (after rates change).
create function doc_sold_cota_curs() returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    update doc_sold_cota c
    set curs_bnr          = k.curs,
        val_mon_lei       = round((c.baza_val * k.curs)::numeric, 2)::double precision,
        val_mon_avans_lei = round((c.baza_avans * k.curs)::numeric, 2)::double precision,
        rest_mon_com_lei  = round((c.baza_rest * k.curs)::numeric, 2)::double precision
    from (select m.moneda, u.curs
          from (select distinct moneda from doc_sold_cota) as m
          left join view_curs_ultim u on u.moneda = m.moneda) as k
    where k.moneda = c.moneda
      and c.curs_bnr is distinct from k.curs;
end
$$;

-- Sets the credit limits of the partners' rows of doc_sold_cota again (after limits change).
create function doc_sold_cota_limite(p_parteneri varchar[]) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    update doc_sold_cota c
    set limita_creditare_lei = n.limita
    from (select c2.ctid as rand,
                 case when c2.urm_incasare and c2.gr_articol_pret is not null
                      then (select l.limita_creditare_lei from partener_limita_creditare l
                            where l.partener = c2.partener and l.gr_articol_pret = c2.gr_articol_pret)
                      else (select p.limita_creditare_lei from partener p where p.partener = c2.partener)
                 end as limita
          from doc_sold_cota c2
          where c2.partener = any (p_parteneri)) as n
    where c.ctid = n.rand
      and c.partener = any (p_parteneri)
      and c.limita_creditare_lei is distinct from n.limita;
end
$$;

-- The rows of doc_sold for the documents named (or for every document when none are). Sums
-- are taken in numeric, exact in any order of the rows, and the groups listed in order, so that
-- a document's row is the same whether computed alone (here) or with all the others
-- (doc_sold_reumple).
create function doc_sold_calcul(p_data date[], p_tip varchar[], p_nr varchar[])
returns setof doc_sold
language sql stable set search_path = public, pg_temp as $$
    with k as (
        select distinct data_doc, tip_doc, nr_doc
        from unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
    ),
    -- the documents named, each found by doc's key; every document only when none are
    x as (
        select d.*, t.urm_incasare as urm
        from k
        join doc d on d.data_doc = k.data_doc and d.tip_doc = k.tip_doc and d.nr_doc = k.nr_doc
        join tip_doc t on t.tip_doc = d.tip_doc and (t.urm_incasare or t.da_nu_financiar)
        where d.data_anulare is null
        union all
        select d.*, t.urm_incasare
        from doc d
        join tip_doc t on t.tip_doc = d.tip_doc and (t.urm_incasare or t.da_nu_financiar)
        where p_data is null
          and d.data_anulare is null
    )
    select x.data_doc, x.tip_doc, x.nr_doc, x.partener, x.urm, x.moneda, x.curs, x.val_mon, x.data_scadenta,
           m.dimin, g.grupe,
           case when x.urm then round((x.val_mon - m.dimin)::numeric, 2) <> 0
                else round((x.val_mon - m.dimin)::numeric, 2) > 0 end,
           case when x.urm and round((x.val_mon - m.dimin)::numeric, 2) = 0
                then coalesce(m.ultima, '-infinity'::date) end
    from x
    cross join lateral (
        select coalesce(sum(c.val_incasata::numeric)::double precision, 0) as dimin, max(c.data_repartizare) as ultima
        from view_doc_fin_dimin_comp c
        where x.urm and c.data_doc = x.data_doc and c.tip_doc = x.tip_doc and c.nr_doc = x.nr_doc
        having x.urm
        union all
        select coalesce(sum(r.val_repartizata::numeric)::double precision, 0), null
        from doc_fin_repartizare r
        where not x.urm and r.data_doc_fin = x.data_doc and r.tip_doc_fin = x.tip_doc and r.nr_doc_fin = x.nr_doc
        having not x.urm) as m
    cross join lateral (
        select jsonb_agg(jsonb_build_object('g', pg.gr_articol_pret, 'v', pg.val) order by pg.gr_articol_pret) as grupe
        from (select a.gr_articol_pret,
                     sum((p.cant * p.pret * (1 + coalesce(p.proc_tva, 0) / 100))::numeric)::double precision as val
              from doc_poz p
              join articol a on a.articol = p.articol
              where x.urm and p.data_doc = x.data_doc and p.tip_doc = x.tip_doc and p.nr_doc = x.nr_doc
              group by a.gr_articol_pret) as pg) as g
$$;

-- Makes the rows of the documents named current. Two transactions changing the same
-- document take turns (the lock), and the second computes after the first committed.
create function doc_sold_actualizeaza(p_data date[], p_tip varchar[], p_nr varchar[]) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    perform pg_advisory_xact_lock(8424, hashtext(k.data_doc::text || '/' || k.tip_doc || '/' || k.nr_doc))
    from (select distinct data_doc, tip_doc, nr_doc
          from unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
          order by 1, 2, 3) as k;
    -- the diminishments first: the balances below read them
    delete from doc_dimin m
    using unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
    where m.data_doc = k.data_doc and m.tip_doc = k.tip_doc and m.nr_doc = k.nr_doc;
    insert into doc_dimin
    select c.*
    from view_doc_fin_dimin_calc c
    where (c.data_doc, c.tip_doc, c.nr_doc) in (select distinct data_doc, tip_doc, nr_doc
                                                from unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc));
    delete from doc_sold s
    using unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
    where s.data_doc = k.data_doc and s.tip_doc = k.tip_doc and s.nr_doc = k.nr_doc;
    insert into doc_sold select * from doc_sold_calcul(p_data, p_tip, p_nr);
    delete from doc_sold_cota c
    using unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
    where c.data_doc = k.data_doc and c.tip_doc = k.tip_doc and c.nr_doc = k.nr_doc;
    insert into doc_sold_cota
    select c.*
    from (select distinct data_doc, tip_doc, nr_doc
          from unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)) as k
    join doc_sold s on s.data_doc = k.data_doc and s.tip_doc = k.tip_doc and s.nr_doc = k.nr_doc
    cross join lateral doc_sold_cota_calc(s) as c
    where s.deschis;
end
$$;

-- Every row anew (after a bulk load, or when document types change what they follow).
create function doc_sold_reumple() returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    lock table doc_dimin, doc_sold, doc_sold_cota in exclusive mode;
    -- view_doc_fin_dimin_calc for every document at once
    delete from doc_dimin;
    insert into doc_dimin
    select t.data_doc, t.tip_doc, t.nr_doc, t.partener, r.data_doc_fin, r.tip_doc_fin, r.nr_doc_fin,
           r.val_repartizata, r.data_repartizare
    from doc_fin_repartizare r
    join doc f on f.data_doc = r.data_doc_fin and f.tip_doc = r.tip_doc_fin and f.nr_doc = r.nr_doc_fin
    join doc t on t.data_doc = r.data_doc and t.tip_doc = r.tip_doc and t.nr_doc = r.nr_doc
    where f.data_anulare is null
    union all
    select t.data_doc, t.tip_doc, t.nr_doc, s.partener, s.data_doc, s.tip_doc, s.nr_doc, -s.val_mon, s.data_doc
    from doc s
    join doc t on t.data_doc = s.data_doc_ref and t.tip_doc = s.tip_doc_ref and t.nr_doc = s.nr_doc_ref
    where s.nr_doc_ref is not null and s.val_mon < 0 and s.data_anulare is null
    union all
    select t.data_doc, t.tip_doc, t.nr_doc, t.partener, t.data_doc_ref, t.tip_doc_ref, t.nr_doc_ref, t.val_mon,
           t.data_doc
    from doc t
    where t.nr_doc_ref is not null and t.val_mon < 0 and t.data_anulare is null;
    delete from doc_sold;
    insert into doc_sold
    -- the diminishments of view_doc_fin_dimin_comp for every document at once
    with dimin as (select data_doc, tip_doc, nr_doc, sum(v::numeric)::double precision as v, max(u) as u
                   from (select r.data_doc, r.tip_doc, r.nr_doc, r.val_repartizata as v, r.data_repartizare as u
                         from doc_fin_repartizare r
                         join doc f on f.data_doc = r.data_doc_fin and f.tip_doc = r.tip_doc_fin
                                   and f.nr_doc = r.nr_doc_fin
                         where f.data_anulare is null
                         union all
                         select s.data_doc_ref, s.tip_doc_ref, s.nr_doc_ref, -s.val_mon, s.data_doc
                         from doc s
                         where s.nr_doc_ref is not null and s.val_mon < 0 and s.data_anulare is null
                         union all
                         select s.data_doc, s.tip_doc, s.nr_doc, s.val_mon, s.data_doc
                         from doc s
                         where s.nr_doc_ref is not null and s.val_mon < 0 and s.data_anulare is null) as c
                   group by 1, 2, 3),
         repart as (select data_doc_fin, tip_doc_fin, nr_doc_fin, sum(val_repartizata::numeric)::double precision as v
                    from doc_fin_repartizare group by 1, 2, 3),
         grupe as (select data_doc, tip_doc, nr_doc,
                          jsonb_agg(jsonb_build_object('g', gr_articol_pret, 'v', val) order by gr_articol_pret) as grupe
                   from (select p.data_doc, p.tip_doc, p.nr_doc, a.gr_articol_pret,
                                sum((p.cant * p.pret * (1 + coalesce(p.proc_tva, 0) / 100))::numeric)::double precision
                                    as val
                         from doc_poz p
                         join tip_doc t on t.tip_doc = p.tip_doc and t.urm_incasare
                         join articol a on a.articol = p.articol
                         group by 1, 2, 3, 4) as pg
                   group by 1, 2, 3)
    select d.data_doc, d.tip_doc, d.nr_doc, d.partener, t.urm_incasare, d.moneda, d.curs, d.val_mon,
           d.data_scadenta, m.dimin, case when t.urm_incasare then g.grupe end,
           case when t.urm_incasare then round((d.val_mon - m.dimin)::numeric, 2) <> 0
                else round((d.val_mon - m.dimin)::numeric, 2) > 0 end,
           case when t.urm_incasare and round((d.val_mon - m.dimin)::numeric, 2) = 0
                then coalesce(i.u, '-infinity'::date) end
    from doc d
    join tip_doc t on t.tip_doc = d.tip_doc and (t.urm_incasare or t.da_nu_financiar)
    left join dimin i on t.urm_incasare and i.data_doc = d.data_doc and i.tip_doc = d.tip_doc
                     and i.nr_doc = d.nr_doc
    left join repart r on not t.urm_incasare and r.data_doc_fin = d.data_doc and r.tip_doc_fin = d.tip_doc
                      and r.nr_doc_fin = d.nr_doc
    left join grupe g on g.data_doc = d.data_doc and g.tip_doc = d.tip_doc and g.nr_doc = d.nr_doc
    cross join lateral (select coalesce(case when t.urm_incasare then i.v else r.v end, 0) as dimin) as m
    where d.data_anulare is null;
    delete from doc_sold_cota;
    insert into doc_sold_cota select * from view_doc_sold_cota_calc;
end
$$;

-- The rows a statement trigger sees: its transition tables, as the event has them.
create function doc_sold_randuri(p_op text) returns text
language sql immutable as $$
    select case p_op when 'INSERT' then 'select * from nou'
                     when 'DELETE' then 'select * from vechi'
                     else 'select * from vechi union all select * from nou' end
$$;

-- The documents a statement's rows touch: the document itself, the one a credit note
-- reverses, and, for a payment, the documents it was allotted to.
create function doc_sold_doc() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    execute format($q$
        with r as (%s), k as (
            select data_doc, tip_doc, nr_doc from r
            union
            select data_doc_ref, tip_doc_ref, nr_doc_ref from r where nr_doc_ref is not null
            union
            select f.data_doc, f.tip_doc, f.nr_doc
            from r join doc_fin_repartizare f
              on f.data_doc_fin = r.data_doc and f.tip_doc_fin = r.tip_doc and f.nr_doc_fin = r.nr_doc
        )
        select array_agg(data_doc), array_agg(tip_doc), array_agg(nr_doc) from k$q$, doc_sold_randuri(tg_op))
    into v_data, v_tip, v_nr;
    if v_data is not null then
        perform doc_sold_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

create function doc_sold_doc_poz() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    execute format($q$
        with k as (select distinct data_doc, tip_doc, nr_doc from (%s) as r)
        select array_agg(k.data_doc), array_agg(k.tip_doc), array_agg(k.nr_doc)
        from k join tip_doc t on t.tip_doc = k.tip_doc and t.urm_incasare$q$, doc_sold_randuri(tg_op))
    into v_data, v_tip, v_nr;
    if v_data is not null then
        perform doc_sold_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

create function doc_sold_repartizare() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    execute format($q$
        with r as (%s), k as (
            select data_doc, tip_doc, nr_doc from r
            union
            select data_doc_fin, tip_doc_fin, nr_doc_fin from r
        )
        select array_agg(data_doc), array_agg(tip_doc), array_agg(nr_doc) from k$q$, doc_sold_randuri(tg_op))
    into v_data, v_tip, v_nr;
    if v_data is not null then
        perform doc_sold_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

create function doc_sold_articol() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    with k as (
        select distinct p.data_doc, p.tip_doc, p.nr_doc
        from nou n
        join vechi o on o.articol = n.articol
        join doc_poz p on p.articol = n.articol
        where n.gr_articol_pret is distinct from o.gr_articol_pret
    )
    select array_agg(data_doc), array_agg(tip_doc), array_agg(nr_doc) into v_data, v_tip, v_nr from k;
    if v_data is not null then
        perform doc_sold_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

create function doc_sold_tip_doc() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    perform doc_sold_reumple();
    return null;
end
$$;

create trigger doc_sold_ins after insert on doc referencing new table as nou
    for each statement execute function doc_sold_doc();
create trigger doc_sold_upd after update on doc referencing old table as vechi new table as nou
    for each statement execute function doc_sold_doc();
create trigger doc_sold_del after delete on doc referencing old table as vechi
    for each statement execute function doc_sold_doc();
create trigger doc_sold_ins after insert on doc_poz referencing new table as nou
    for each statement execute function doc_sold_doc_poz();
create trigger doc_sold_upd after update on doc_poz referencing old table as vechi new table as nou
    for each statement execute function doc_sold_doc_poz();
create trigger doc_sold_del after delete on doc_poz referencing old table as vechi
    for each statement execute function doc_sold_doc_poz();
create trigger doc_sold_ins after insert on doc_fin_repartizare referencing new table as nou
    for each statement execute function doc_sold_repartizare();
create trigger doc_sold_upd after update on doc_fin_repartizare referencing old table as vechi new table as nou
    for each statement execute function doc_sold_repartizare();
create trigger doc_sold_del after delete on doc_fin_repartizare referencing old table as vechi
    for each statement execute function doc_sold_repartizare();
create trigger doc_sold_upd after update on articol referencing old table as vechi new table as nou
    for each statement execute function doc_sold_articol();
create trigger doc_sold_tip after insert or update or delete or truncate on tip_doc
    for each statement execute function doc_sold_tip_doc();

-- The values doc_sold_cota computes ahead follow the rates and the credit limits.
create function doc_sold_cota_curs_valutar() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    perform doc_sold_cota_curs();
    return null;
end
$$;

create function doc_sold_cota_partener() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_parteneri varchar[];
begin
    if tg_table_name = 'partener' then
        select array_agg(n.partener) into v_parteneri
        from nou n
        where not exists (select from vechi o
                          where o.partener = n.partener
                            and o.limita_creditare_lei is not distinct from n.limita_creditare_lei);
    else
        execute format('select array_agg(distinct partener) from (%s) as r', doc_sold_randuri(tg_op))
        into v_parteneri;
    end if;
    if v_parteneri is not null then
        perform doc_sold_cota_limite(v_parteneri);
    end if;
    return null;
end
$$;

create trigger doc_sold_cota_curs after insert or update or delete or truncate on curs_valutar
    for each statement execute function doc_sold_cota_curs_valutar();
create trigger doc_sold_cota_upd after update on partener referencing old table as vechi new table as nou
    for each statement execute function doc_sold_cota_partener();
create trigger doc_sold_cota_ins after insert on partener_limita_creditare referencing new table as nou
    for each statement execute function doc_sold_cota_partener();
create trigger doc_sold_cota_upd after update on partener_limita_creditare
    referencing old table as vechi new table as nou
    for each statement execute function doc_sold_cota_partener();
create trigger doc_sold_cota_del after delete on partener_limita_creditare referencing old table as vechi
    for each statement execute function doc_sold_cota_partener();

-- Amounts left to pay at the dates of this session's data_list row: the documents followed
-- for collection issued up to data_sf, less what diminished them up to data_sf_f; and the
-- payments up to data_sf_f not yet allotted at that date (urm_incasare false, negative).
-- Only what is still open at those dates is listed. The documents looked at are those not
-- settled in full by data_sf_f (doc_sold) and those cancelled after data_sf, found per
-- partner by index. The dates are read once (dl), not computed again for every row.
create view view_doc_com_rest as
with dl as materialized (select data_sf, data_sf_f from data_list)
select x.data_doc,
       x.tip_doc,
       x.nr_doc,
       x.partener,
       x.moneda,
       x.curs,
       x.val_mon,
       x.rest_mon_com,
       x.data_scadenta,
       case when x.rest_mon_com > 0 and x.data_scadenta < x.data_sf
            then x.data_sf - x.data_scadenta else 0 end as zile_intirziere,
       x.data_sf,
       x.data_sf_f,
       x.urm_incasare
from (
    select s.data_doc, s.tip_doc, s.nr_doc, s.partener, s.moneda, s.curs, s.val_mon,
           round((s.val_mon - coalesce(i.val_incasata, 0))::numeric, 2)::double precision as rest_mon_com,
           s.data_scadenta, dl.data_sf, dl.data_sf_f, true as urm_incasare
    from dl
    join doc_sold s on s.urm_incasare and s.data_doc <= dl.data_sf
                   and coalesce(s.achitat_la, 'infinity'::date) > dl.data_sf_f
    left join lateral (select sum(c.val_incasata) as val_incasata
                       from view_doc_fin_dimin_comp c
                       where c.data_doc = s.data_doc and c.tip_doc = s.tip_doc and c.nr_doc = s.nr_doc
                         and c.data_repartizare <= dl.data_sf_f) as i on true
    union all
    select d.data_doc, d.tip_doc, d.nr_doc, d.partener, d.moneda, d.curs, d.val_mon,
           round((d.val_mon - coalesce(i.val_incasata, 0))::numeric, 2)::double precision,
           d.data_scadenta, dl.data_sf, dl.data_sf_f, true
    from dl
    join doc d on d.data_doc <= dl.data_sf and d.data_anulare is not null and d.data_anulare::date > dl.data_sf
    join tip_doc t on t.tip_doc = d.tip_doc and t.urm_incasare
    left join lateral (select sum(c.val_incasata) as val_incasata
                       from view_doc_fin_dimin_comp c
                       where c.data_doc = d.data_doc and c.tip_doc = d.tip_doc and c.nr_doc = d.nr_doc
                         and c.data_repartizare <= dl.data_sf_f) as i on true
    union all
    select f.data_doc, f.tip_doc, f.nr_doc, f.partener, f.moneda, f.curs, f.val_mon,
           -round((f.val_mon - coalesce(r.val_repartizata, 0))::numeric, 2)::double precision,
           f.data_doc, dl.data_sf, dl.data_sf_f, false
    from dl
    join doc f on f.data_doc <= dl.data_sf_f
    join tip_doc t on t.tip_doc = f.tip_doc and t.da_nu_financiar
    left join lateral (select sum(r.val_repartizata) as val_repartizata
                       from doc_fin_repartizare r
                       where r.data_doc_fin = f.data_doc and r.tip_doc_fin = f.tip_doc and r.nr_doc_fin = f.nr_doc
                         and r.data_repartizare <= dl.data_sf_f) as r on true
    where f.data_anulare is null
) as x
where x.rest_mon_com <> 0;

-- Today's debts of every partner, per article price group: each open document is split
-- over the price groups of its lines in proportion to their values (a document without
-- lines stays whole, without a group), valued in lei at today's exchange rate, with the
-- partner's credit limit for the group. The payments not yet allotted are listed as
-- advances (urm_incasare_doc_com false) and owe nothing. Read from doc_sold_cota, where the
-- open documents are already split and valued, so that the refresh costs reading what
-- today's debts hold; a row valued at another rate than today's (a rate entered ahead, for a
-- day still to come) is valued here again from its base amounts.
create view view_doc_com_rest_curent_gap as
select c.partener,
       c.data_doc,
       c.tip_doc,
       c.nr_doc,
       c.val_mon,
       c.val_mon_avans,
       c.rest_mon_com,
       c.moneda,
       c.curs,
       c.urm_incasare,
       c.urm_incasare                                                                  as urm_incasare_doc_com,
       c.data_scadenta,
       case when c.rest > 0 and c.data_scadenta < current_date
            then current_date - c.data_scadenta else 0 end                             as zile_intirziere,
       k.data_curs,
       k.curs                                                                          as curs_bnr,
       case when c.curs_bnr = k.curs then c.val_mon_lei
            else round((c.baza_val * k.curs)::numeric, 2)::double precision end        as val_mon_lei,
       case when c.curs_bnr = k.curs then c.val_mon_avans_lei
            else round((c.baza_avans * k.curs)::numeric, 2)::double precision end      as val_mon_avans_lei,
       case when c.curs_bnr = k.curs then c.rest_mon_com_lei
            else round((c.baza_rest * k.curs)::numeric, 2)::double precision end       as rest_mon_com_lei,
       c.gr_articol_pret,
       c.limita_creditare_lei
from doc_sold_cota c
join view_curs_curent k on k.moneda = c.moneda;

-- The statement screen refreshes this at every search; the application role owns it for
-- that reason (see company_rights.sql) and reads the data through the view above.
-- No index: the refresh rebuilds every index of it while the screens wait on its lock, and an
-- index on the partner (hash or btree) cost more there (about twice the refresh, for today's
-- debts of five thousand dealers) than it saved the reads of one partner's rows.
create materialized view view_m_doc_com_rest_curent_gap as
select * from view_doc_com_rest_curent_gap;

-- ====================================================================== sales

-- Lines of the invoices to partners that stand (not cancelled), valued in lei at the
-- invoice's rate; reversing invoices come in with their negative quantities.
create view view_b2b_vanzari as
select d.partener,
       a.grupa_articol,
       p.articol,
       d.data_doc,
       d.tip_doc,
       d.nr_doc,
       p.cant,
       round((p.pret * d.curs)::numeric, 4)::double precision          as pret_lei,
       round((p.cant * p.pret * d.curs)::numeric, 2)::double precision as val_lei,
       a.da_nu_stocabil
from doc d
join doc_poz p on p.data_doc = d.data_doc and p.tip_doc = d.tip_doc and p.nr_doc = d.nr_doc
join articol a on a.articol = p.articol
where d.tip_doc = 'FactCI'
  and d.data_anulare is null;

-- The invoice lines (FactCI) of units, with the invoice's partner: a few among millions of
-- lines, kept by the triggers below as lines, invoices and articles change, so that a
-- partner's units are found by index instead of through all of the partner's invoice lines.
create table doc_poz_unitate (
    data_doc date        not null,
    tip_doc  varchar(7)  not null,
    nr_doc   varchar(15) not null,
    scv      integer     not null,
    articol  varchar(200) not null,
    partener varchar(100),
    primary key (data_doc, tip_doc, nr_doc, scv)
);
create index on doc_poz_unitate (partener, data_doc);
create index on doc_poz_unitate (articol);

-- Makes the rows of the invoices named current (every invoice when none are).
create function doc_poz_unitate_actualizeaza(p_data date[], p_tip varchar[], p_nr varchar[]) returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
    if p_data is null then
        delete from doc_poz_unitate;
        insert into doc_poz_unitate (data_doc, tip_doc, nr_doc, scv, articol, partener)
        select p.data_doc, p.tip_doc, p.nr_doc, p.scv, p.articol, d.partener
        from doc d
        join doc_poz p on p.data_doc = d.data_doc and p.tip_doc = d.tip_doc and p.nr_doc = d.nr_doc
        join articol a on a.articol = p.articol and a.da_nu_unitate
        where d.tip_doc = 'FactCI'
        on conflict do nothing;
        return;
    end if;
    delete from doc_poz_unitate u
    using unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)
    where u.data_doc = k.data_doc and u.tip_doc = k.tip_doc and u.nr_doc = k.nr_doc;
    -- the documents named, each read by its key
    insert into doc_poz_unitate (data_doc, tip_doc, nr_doc, scv, articol, partener)
    select p.data_doc, p.tip_doc, p.nr_doc, p.scv, p.articol, d.partener
    from (select distinct data_doc, tip_doc, nr_doc
          from unnest(p_data, p_tip, p_nr) as k(data_doc, tip_doc, nr_doc)) as k
    join doc d on d.data_doc = k.data_doc and d.tip_doc = k.tip_doc and d.nr_doc = k.nr_doc
    join doc_poz p on p.data_doc = d.data_doc and p.tip_doc = d.tip_doc and p.nr_doc = d.nr_doc
    join articol a on a.articol = p.articol and a.da_nu_unitate
    where d.tip_doc = 'FactCI'
    on conflict do nothing;
end
$$;

create function doc_poz_unitate_doc() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    execute format($q$
        with k as (select distinct data_doc, tip_doc, nr_doc from (%s) as r where tip_doc = 'FactCI')
        select array_agg(data_doc), array_agg(tip_doc), array_agg(nr_doc) from k$q$, doc_sold_randuri(tg_op))
    into v_data, v_tip, v_nr;
    if v_data is not null then
        perform doc_poz_unitate_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

create function doc_poz_unitate_articol() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_data date[];
    v_tip  varchar[];
    v_nr   varchar[];
begin
    with k as (
        select distinct p.data_doc, p.tip_doc, p.nr_doc
        from nou n
        join vechi o on o.articol = n.articol
        join doc_poz p on p.articol = n.articol and p.tip_doc = 'FactCI'
        where n.da_nu_unitate is distinct from o.da_nu_unitate
    )
    select array_agg(data_doc), array_agg(tip_doc), array_agg(nr_doc) into v_data, v_tip, v_nr from k;
    if v_data is not null then
        perform doc_poz_unitate_actualizeaza(v_data, v_tip, v_nr);
    end if;
    return null;
end
$$;

-- The lines' own changes, and an invoice's partner (its key changes reach the lines by
-- cascade).
create trigger doc_poz_unitate_ins after insert on doc_poz referencing new table as nou
    for each statement execute function doc_poz_unitate_doc();
create trigger doc_poz_unitate_upd after update on doc_poz referencing old table as vechi new table as nou
    for each statement execute function doc_poz_unitate_doc();
create trigger doc_poz_unitate_del after delete on doc_poz referencing old table as vechi
    for each statement execute function doc_poz_unitate_doc();
create trigger doc_poz_unitate_upd after update on doc referencing old table as vechi new table as nou
    for each statement execute function doc_poz_unitate_doc();
create trigger doc_poz_unitate_art after update on articol referencing old table as vechi new table as nou
    for each statement execute function doc_poz_unitate_articol();

-- Units (articles that are single vehicles) invoiced to partners: one row per invoice line;
-- sum_cant is the unit's net invoiced quantity over all invoices (0 once it was returned).
-- The lines are found through doc_poz_unitate, by partner or by unit.
create view view_unitati_facturate as
select d.data_doc,
       d.tip_doc,
       d.nr_doc,
       u.partener,
       p.scv,
       u.articol,
       p.cant,
       (select sum(p2.cant)
        from doc_poz p2
        join doc d2 on d2.data_doc = p2.data_doc and d2.tip_doc = p2.tip_doc and d2.nr_doc = p2.nr_doc
        where p2.articol = u.articol
          and d2.tip_doc = 'FactCI'
          and d2.data_anulare is null) as sum_cant,
       a.producator,
       a.grupa_articol,
       pt.este_dealer
from doc_poz_unitate u
join doc d on d.data_doc = u.data_doc and d.tip_doc = u.tip_doc and d.nr_doc = u.nr_doc
join doc_poz p on p.data_doc = u.data_doc and p.tip_doc = u.tip_doc and p.nr_doc = u.nr_doc and p.scv = u.scv
join articol a on a.articol = u.articol and a.da_nu_unitate
left join partener pt on pt.partener = u.partener
where d.tip_doc = 'FactCI'
  and d.data_anulare is null
  and p.cant > 0;

-- ====================================================================== models and pre-orders

-- Allotments of models to dealers with the quantity the dealer already wants on its
-- pre-orders (cancelled pre-orders do not count; empty when nothing is wanted).
create view view_modele_cant_disp as
select r.partener,
       r.model,
       r.an,
       r.data_cmd_f,
       r.nr_cmd_f,
       r.data_livr_estim,
       r.cant_repartiz_dealer,
       w.cant_dorita
from e_model_repartizare r
left join (select pz.partener, pz.data_cmd_f, pz.nr_cmd_f, pz.model, pz.an, pz.data_livr_estim,
                  sum(pz.cant_dorita) as cant_dorita
           from e_precmd_poz pz
           join e_precmd pc on pc.data_precmd = pz.data_precmd and pc.nr_precmd = pz.nr_precmd
                           and pc.partener = pz.partener
           where pc.stare is distinct from 'Anulata'
           group by pz.partener, pz.data_cmd_f, pz.nr_cmd_f, pz.model, pz.an, pz.data_livr_estim) as w
       on w.partener = r.partener and w.data_cmd_f = r.data_cmd_f and w.nr_cmd_f = r.nr_cmd_f
      and w.model = r.model and w.an = r.an and w.data_livr_estim = r.data_livr_estim;

-- Pre-order lines with what the distributor computes for them: the units allocated, the
-- end-user price of the model, the dealer's reduction and price, and the advance asked.
create view view_precmd_poz as
select pz.data_precmd,
       pz.nr_precmd,
       pz.partener,
       pz.data_cmd_f,
       pz.nr_cmd_f,
       pz.model,
       pz.an,
       pz.data_livr_estim,
       coalesce((select sum(al.cant)
                 from e_alocare al
                 where al.data_precmd = pz.data_precmd and al.nr_precmd = pz.nr_precmd
                   and al.partener = pz.partener and al.data_cmd_f = pz.data_cmd_f
                   and al.nr_cmd_f = pz.nr_cmd_f and al.model = pz.model and al.an = pz.an
                   and al.data_livr_estim = pz.data_livr_estim), 0)::bigint  as cant_alocata,
       m.pret_end_user,
       m.moneda,
       m.proc_reducere,
       v.pret_dealer,
       round((v.pret_dealer * pz.cant_dorita)::numeric, 2)::double precision as val_dealer,
       m.proc_avans,
       round((v.pret_dealer * pz.cant_dorita * m.proc_avans / 100)::numeric, 2)::double precision as val_avans
from e_precmd_poz pz
left join e_model m on m.model = pz.model
cross join lateral (select round((m.pret_end_user * (1 - m.proc_reducere / 100))::numeric, 2)::double precision
                           as pret_dealer) as v;

-- Pre-orders with their advance invoice: value in lei, due date, what is left to collect,
-- days late, the invoice that takes the advance back ("red" document: the delivery invoice
-- with the advance's negative line, which refers to the advance invoice), and a state
-- worded for the dealer.
create view view_precmd as
select pc.data_precmd,
       pc.nr_precmd,
       pc.partener,
       av.data_scadenta,
       round((av.val_mon * av.curs)::numeric, 2)::double precision                  as val_factci_avans,
       case when av.nr_doc is not null and rest.rest_mon > 0.005 and av.data_scadenta < current_date
            then current_date - av.data_scadenta else 0 end                           as zile_intarziere,
       round((rest.rest_mon * av.curs)::numeric, 2)::double precision                as rest_inc_factci_avans,
       av.data_anulare                                                                as data_anulare_factci_avans,
       ros.data_doc                                                                   as data_doc_rosu,
       ros.tip_doc                                                                    as tip_doc_rosu,
       ros.nr_doc                                                                     as nr_doc_rosu,
       case when pc.stare = 'Anulata'                        then 'Anulata'
            when av.data_anulare is not null                 then 'Factura avans anulata'
            when ros.nr_doc is not null                      then 'Avans stornat la facturare'
            when av.nr_doc is not null and rest.rest_mon <= 0.005 then 'Avans incasat'
            when av.nr_doc is not null and rest.rest_mon < av.val_mon then 'Avans incasat partial'
            when av.nr_doc is not null                       then 'Asteapta plata avans'
            when pc.data_finalizare is not null              then 'Finalizata, asteapta factura avans'
            else 'Deschisa'
       end::text                                                                      as stare_calc
from e_precmd pc
left join doc av on av.data_doc = pc.data_doc_factci_avans and av.tip_doc = pc.tip_doc_factci_avans
                and av.nr_doc = pc.nr_doc_factci_avans
left join lateral (select s.data_doc, s.tip_doc, s.nr_doc
                   from doc s
                   where s.data_doc_ref = av.data_doc and s.tip_doc_ref = av.tip_doc
                     and s.nr_doc_ref = av.nr_doc and s.data_anulare is null
                   order by s.data_doc, s.nr_doc
                   limit 1) as ros on true
left join lateral (select av.val_mon - coalesce(sum(c.val_incasata), 0) as rest_mon
                   from view_doc_fin_dimin_comp c
                   where c.data_doc = av.data_doc and c.tip_doc = av.tip_doc and c.nr_doc = av.nr_doc)
       as rest on true;

-- Units received (goods-receipt lines) allocated to pre-order lines, with the model code and
-- the invoice by which the unit then went to the dealer (empty until it is invoiced).
create view view_e_alocare as
select al.data_precmd,
       al.nr_precmd,
       al.partener,
       al.data_cmd_f,
       al.nr_cmd_f,
       al.model,
       al.an,
       al.data_livr_estim,
       al.articol,
       m.cod_model::text as cod_model,
       al.data_doc,
       al.tip_doc,
       al.nr_doc,
       al.scv,
       e.data_doc as data_doc_e,
       e.tip_doc  as tip_doc_e,
       e.nr_doc   as nr_doc_e,
       e.scv      as scv_e,
       al.cant
from e_alocare al
left join e_model m on m.model = al.model
left join lateral (select p.data_doc, p.tip_doc, p.nr_doc, p.scv
                   from doc_poz p
                   join doc d on d.data_doc = p.data_doc and d.tip_doc = p.tip_doc and d.nr_doc = p.nr_doc
                   where p.articol = al.articol
                     and d.tip_doc = 'FactCI'
                     and d.partener = al.partener
                     and d.data_anulare is null
                     and p.cant > 0
                   order by d.data_doc, d.nr_doc, p.scv
                   limit 1) as e on true;

-- ====================================================================== B2B orders

-- A finalised order becomes an ERP order document (CmdB2B) with its lines, in the currency
-- of its prices when they share one, else in lei; each line is taken from the warehouse that
-- has the most of it available. Taking the finalisation back removes that document, as long
-- as no ERP operator has taken it over.
create function b2b_cmd_finalizare() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
    v_nr        varchar(15);
    v_moneda    varchar(3);
    v_monede    integer;
    v_curs      double precision;
    v_fara_pret text;
    v_doc       doc%rowtype;
begin
    if old.data_finalizare is null and new.data_finalizare is not null and new.nr_doc is null then
        select count(distinct pr.moneda), min(pr.moneda)
          into v_monede, v_moneda
          from b2b_cmd_poz l
          join view_pret_politica_pret_client_gr pr on pr.partener = new.partener and pr.articol = l.articol
         where l.data_crono = old.data_crono;
        if v_monede <> 1 then
            v_moneda := 'LEI';
        end if;
        select curs into v_curs from view_curs_curent where moneda = v_moneda;
        v_nr := nextval('seq_nr_cmdb2b')::text;

        insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, obs)
        values (current_date, 'CmdB2B', v_nr, new.partener, v_moneda, coalesce(v_curs, 1), 0,
                'Comanda B2B din ' || to_char(old.data_crono, 'YYYY-MM-DD HH24:MI:SS') || ', ' || new.user_ext);

        insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret,
                             proc_tva, tip_tratare_tva, magazie)
        select current_date, 'CmdB2B', v_nr,
               row_number() over (order by l.articol, l.cant),
               l.articol, left(a.den_articol, 100), l.cant, a.um,
               case when pr.moneda = v_moneda then pr.pret_pp_mon else pr.pret_pp_lei end,
               a.proc_tva, a.tip_tratare_tva, mg.magazie
          from b2b_cmd_poz l
          join articol a on a.articol = l.articol
          left join view_pret_politica_pret_client_gr pr on pr.partener = new.partener and pr.articol = l.articol
          left join lateral (select s.magazie
                             from view_stoc_disponibil s
                             where s.articol = l.articol
                             order by s.cant_disponibila desc, s.magazie
                             limit 1) as mg on true
         where l.data_crono = old.data_crono;

        update doc
           set val_mon = coalesce((select round(sum(p.cant * p.pret * (1 + coalesce(p.proc_tva, 0) / 100))::numeric, 2)
                                   from doc_poz p
                                   where p.data_doc = current_date and p.tip_doc = 'CmdB2B' and p.nr_doc = v_nr), 0)
         where data_doc = current_date and tip_doc = 'CmdB2B' and nr_doc = v_nr;

        select string_agg(distinct l.articol, ', ')
          into v_fara_pret
          from b2b_cmd_poz l
          left join view_pret_politica_pret_client_gr pr on pr.partener = new.partener and pr.articol = l.articol
         where l.data_crono = old.data_crono
           and pr.articol is null;

        new.err_msg  := case when v_fara_pret is not null then left('Articole fara pret: ' || v_fara_pret, 1000) end;
        new.data_doc := current_date;
        new.tip_doc  := 'CmdB2B';
        new.nr_doc   := v_nr;
    elsif old.data_finalizare is not null and new.data_finalizare is null and old.nr_doc is not null then
        select * into v_doc from doc
         where data_doc = old.data_doc and tip_doc = old.tip_doc and nr_doc = old.nr_doc;
        if found and (v_doc.emitent is not null or v_doc.data_inchidere is not null or v_doc.tip_doc <> 'CmdB2B') then
            raise exception 'Comanda a fost preluata in ERP si nu mai poate fi redeschisa'
                using detail = format('Documentul ERP: %s nr. %s din %s.', v_doc.tip_doc, v_doc.nr_doc,
                                      to_char(v_doc.data_doc, 'DD.MM.YYYY'));
        end if;
        new.data_doc := null;
        new.tip_doc  := null;
        new.nr_doc   := null;
        new.err_msg  := null;
    end if;
    return new;
end
$$;

-- The unlinked order document goes once no order refers to it any more.
create function b2b_cmd_sterge_doc() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    delete from doc d
     where d.data_doc = old.data_doc and d.tip_doc = old.tip_doc and d.nr_doc = old.nr_doc
       and d.tip_doc = 'CmdB2B' and d.emitent is null and d.data_inchidere is null
       and not exists (select 1 from b2b_cmd c
                       where c.data_doc = d.data_doc and c.tip_doc = d.tip_doc and c.nr_doc = d.nr_doc);
    return null;
end
$$;

create function b2b_cmd_stergere() returns trigger
language plpgsql as $$
begin
    if old.data_finalizare is not null then
        raise exception 'Comanda este finalizata si nu poate fi stearsa; anulati intai finalizarea';
    end if;
    return old;
end
$$;

create trigger b2b_cmd_finalizare before update on b2b_cmd
    for each row execute function b2b_cmd_finalizare();
create trigger b2b_cmd_sterge_doc after update on b2b_cmd
    for each row when (old.nr_doc is not null and new.nr_doc is null)
    execute function b2b_cmd_sterge_doc();
create trigger b2b_cmd_stergere before delete on b2b_cmd
    for each row execute function b2b_cmd_stergere();

-- Lines of a finalised order stay as the ERP document took them.
create function b2b_cmd_poz_verifica() returns trigger
language plpgsql as $$
declare
    v_fin timestamp;
begin
    if tg_op in ('INSERT', 'UPDATE') then
        if not exists (select 1 from articol where articol = new.articol) then
            raise exception 'Articolul "%" nu exista', new.articol;
        end if;
        select data_finalizare into v_fin from b2b_cmd where data_crono = new.data_crono;
        if not found then
            raise exception 'Comanda din % nu exista', new.data_crono;
        end if;
        if v_fin is not null then
            raise exception 'Comanda este finalizata; anulati finalizarea pentru a modifica pozitiile';
        end if;
    end if;
    if tg_op in ('UPDATE', 'DELETE') then
        -- a line deleted along with its order finds no order any more
        select data_finalizare into v_fin from b2b_cmd where data_crono = old.data_crono;
        if found and v_fin is not null then
            raise exception 'Comanda este finalizata; anulati finalizarea pentru a modifica pozitiile';
        end if;
    end if;
    if tg_op = 'DELETE' then
        return old;
    end if;
    return new;
end
$$;

create trigger b2b_cmd_poz_verifica before insert or update or delete on b2b_cmd_poz
    for each row execute function b2b_cmd_poz_verifica();

-- ====================================================================== pre-orders

-- A pre-order gets its number from the database when it comes without one. Once the
-- distributor has issued its advance invoice, the pre-order and its lines are fixed.
create function e_precmd_verifica() returns trigger
language plpgsql as $$
begin
    if tg_op = 'INSERT' then
        if new.nr_precmd is null or btrim(new.nr_precmd) = '' then
            new.nr_precmd := nextval('seq_nr_precmd')::text;
        end if;
        new.data_ins := clock_timestamp();
        return new;
    end if;
    if tg_op = 'DELETE' then
        if old.nr_doc_factci_avans is not null then
            raise exception 'S-a emis factura de avans, precomanda nu mai poate fi stearsa.';
        end if;
        if old.data_finalizare is not null then
            raise exception 'Precomanda este finalizata si nu poate fi stearsa; anulati intai finalizarea.';
        end if;
        return old;
    end if;
    -- update
    if old.nr_doc_factci_avans is not null and new.nr_doc_factci_avans is not distinct from old.nr_doc_factci_avans then
        if new.data_finalizare is null and old.data_finalizare is not null then
            raise exception 'S-a emis factura de avans, nu se mai poate anula finalizarea comenzii.';
        end if;
        if (new.data_precmd, new.nr_precmd, new.partener) is distinct from (old.data_precmd, old.nr_precmd, old.partener) then
            raise exception 'S-a emis factura de avans, precomanda nu mai poate fi modificata.';
        end if;
    end if;
    if old.data_finalizare is not null and new.data_finalizare is not null
       and (new.data_precmd, new.nr_precmd, new.partener) is distinct from (old.data_precmd, old.nr_precmd, old.partener) then
        raise exception 'Precomanda este finalizata; anulati intai finalizarea pentru a o modifica.';
    end if;
    if new.nr_precmd is null or btrim(new.nr_precmd) = '' then
        new.nr_precmd := old.nr_precmd;
    end if;
    return new;
end
$$;

create trigger e_precmd_verifica before insert or update or delete on e_precmd
    for each row execute function e_precmd_verifica();

create function e_precmd_poz_refuza(pc e_precmd) returns void
language plpgsql as $$
begin
    if pc.nr_doc_factci_avans is not null then
        raise exception 'S-a emis factura de avans pentru precomanda %, pozitiile nu mai pot fi modificate.', pc.nr_precmd;
    end if;
    if pc.data_finalizare is not null then
        raise exception 'Precomanda % este finalizata; anulati finalizarea pentru a modifica pozitiile.', pc.nr_precmd;
    end if;
end
$$;

create function e_precmd_poz_verifica() returns trigger
language plpgsql as $$
declare
    v_pc e_precmd%rowtype;
begin
    -- the pre-order the line goes to, then the one it comes from (a line deleted along with
    -- its pre-order, or moved by a change of the pre-order's key, finds the old one no more)
    if tg_op in ('INSERT', 'UPDATE') then
        select * into v_pc from e_precmd
         where data_precmd = new.data_precmd and nr_precmd = new.nr_precmd and partener = new.partener;
        if found then
            perform e_precmd_poz_refuza(v_pc);
        end if;
    end if;
    if tg_op in ('UPDATE', 'DELETE') then
        select * into v_pc from e_precmd
         where data_precmd = old.data_precmd and nr_precmd = old.nr_precmd and partener = old.partener;
        if found then
            perform e_precmd_poz_refuza(v_pc);
        end if;
    end if;
    if tg_op = 'DELETE' then
        return old;
    end if;
    return new;
end
$$;

create trigger e_precmd_poz_verifica before insert or update or delete on e_precmd_poz
    for each row execute function e_precmd_poz_verifica();

-- ====================================================================== warranties

-- One warranty per unit; the time it was recorded is the database's.
create function e_garantii_verifica() returns trigger
language plpgsql as $$
begin
    if tg_op = 'DELETE' then
        if exists (select 1 from e_garantii_doc where articol = old.articol) then
            raise exception 'Garantia are documente atasate; stergeti intai documentele.';
        end if;
        return old;
    end if;
    if new.articol is null or btrim(new.articol) = '' then
        raise exception 'Alegeti articolul (unitatea) garantiei.';
    end if;
    if (tg_op = 'INSERT' or new.articol is distinct from old.articol)
       and exists (select 1 from e_garantii where articol = new.articol) then
        raise exception 'Articolul (unitatea) % are deja o garantie.', new.articol;
    end if;
    if tg_op = 'INSERT' then
        new.data_ins := clock_timestamp();
    else
        new.data_ins := old.data_ins;
    end if;
    return new;
end
$$;

create trigger e_garantii_verifica before insert or update or delete on e_garantii
    for each row execute function e_garantii_verifica();

create function e_garantii_doc_data_ins() returns trigger
language plpgsql as $$
begin
    if tg_op = 'INSERT' then
        new.data_ins := clock_timestamp();
        if not exists (select 1 from e_garantii where articol = new.articol) then
            raise exception 'Nu exista garantie pentru articolul %; salvati intai garantia.', new.articol;
        end if;
    else
        new.data_ins := old.data_ins;
    end if;
    return new;
end
$$;

create trigger e_garantii_doc_data_ins before insert or update on e_garantii_doc
    for each row execute function e_garantii_doc_data_ins();
