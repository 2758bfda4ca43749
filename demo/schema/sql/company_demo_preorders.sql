-- Pre-orders: the units still owed on the dealers' confirmed pre-orders came in from the
-- factory during the last two weeks and were allocated to their lines, so that the
-- allocations screen lists rows with its default date (today minus 15 days).
-- psql variables: scale (small | large), demo_password (unused here).
set client_min_messages = warning;

create temporary table owed as
select pz.data_precmd, pz.nr_precmd, pz.partener, pz.data_cmd_f, pz.nr_cmd_f, pz.model, pz.an,
       pz.data_livr_estim, m.cod_model, m.pret_end_user,
       pz.cant_dorita::int - coalesce((select sum(al.cant)
                                        from e_alocare al
                                        where al.data_precmd = pz.data_precmd
                                          and al.nr_precmd = pz.nr_precmd
                                          and al.partener = pz.partener
                                          and al.data_cmd_f = pz.data_cmd_f
                                          and al.nr_cmd_f = pz.nr_cmd_f
                                          and al.model = pz.model and al.an = pz.an
                                          and al.data_livr_estim = pz.data_livr_estim), 0)::int as rest
from e_precmd_poz pz
join e_precmd pc on pc.data_precmd = pz.data_precmd and pc.nr_precmd = pz.nr_precmd
                and pc.partener = pz.partener
join e_model m on m.model = pz.model
where pc.stare = 'Confirmata';

-- One unit per owed piece, received 2 to 12 days ago, one receipt per factory order and day.
create temporary table recent as
select o.*, u,
       (current_date - 2 - abs(hashtext(o.partener || o.nr_cmd_f)) % 11)::date as data_nir,
       o.cod_model || '-' || o.an || '-'
           || lpad((700000 + row_number() over (order by o.partener, o.nr_cmd_f, o.model, u))::text, 6, '0')
           as articol
from owed o cross join generate_series(1, o.rest) as u
where o.rest > 0;

alter table recent add column nr_nir text, add column scv int;
update recent r set nr_nir = n.nr_nir, scv = n.scv
from (select articol, (8000 + dense_rank() over (order by data_nir, nr_cmd_f))::text as nr_nir,
             row_number() over (partition by data_nir, nr_cmd_f order by articol)::int as scv
      from recent) as n
where n.articol = r.articol;

insert into articol (articol, den_articol, um, proc_tva, producator, grupa_articol, gr_articol_pret, da_nu_b2b,
                     da_nu_unitate, model, an, pret_vanz_mon, moneda)
select r.articol, r.model || ' ' || r.an || ', serie ' || right(r.articol, 6), 'BUC', 19, 'Carpat', 'UNITATI',
       m.gr_articol_pret, false, true, r.model, r.an, m.pret_end_user, 'EUR'
from recent r join e_model m on m.model = r.model;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_inchidere,
                 emitent, magazie, obs)
select r.data_nir, 'NIR', r.nr_nir, 'UZINA CARPAT', 'EUR', c.curs,
       round(sum(r.pret_end_user * 0.7 * 1.19)::numeric, 2)::float8,
       r.data_nir + interval '15 hours', r.data_nir, 'MIHAI.S', 'M1', 'Receptie comanda ' || r.nr_cmd_f
from recent r
join curs_valutar c on c.data_curs = r.data_nir and c.moneda = 'EUR'
group by r.data_nir, r.nr_nir, r.nr_cmd_f, c.curs;

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select r.data_nir, 'NIR', r.nr_nir, r.scv, r.articol, null, 1, 'BUC',
       round((r.pret_end_user * 0.7)::numeric, 2)::float8, 19, 'TVA', 'M1'
from recent r;

insert into e_alocare (data_doc, tip_doc, nr_doc, scv, articol, cant, data_precmd, nr_precmd, partener,
                       data_cmd_f, nr_cmd_f, model, an, data_livr_estim)
select r.data_nir, 'NIR', r.nr_nir, r.scv, r.articol, 1, r.data_precmd, r.nr_precmd, r.partener,
       r.data_cmd_f, r.nr_cmd_f, r.model, r.an, r.data_livr_estim
from recent r;

-- The units wait in the warehouse for their dealer.
insert into stoc (magazie, articol, cant)
select 'M1', articol, 1 from recent;

drop table recent;
drop table owed;
