-- Invoices with their payments for the demo login: two invoices of last month settled in
-- parts, so that the invoices screen shows the running balance over several payments at its
-- first search (it proposes last month). The first is paid in three parts and settled, the
-- second in two parts and still open. Their earlier single payments are replaced.

create temporary table demo_fact_parti as
select f.data_doc, f.tip_doc, f.nr_doc, f.partener, f.val_mon, f.rn
from (select d.*, row_number() over (order by d.data_doc, d.nr_doc) as rn
      from doc d
      where d.partener = 'ARDEAL MOTO' and d.tip_doc = 'FactCI' and d.moneda = 'LEI'
        and d.val_mon > 100 and d.data_listare is not null and d.data_anulare is null
        and d.nr_doc_ref is null
        and d.data_doc >= (date_trunc('month', current_date) - interval '1 month')::date
        and d.data_doc < date_trunc('month', current_date)::date) as f
where f.rn <= 2;

-- the payments made for them so far, and their allotments
delete from doc p
using doc_fin_repartizare r, demo_fact_parti f
where r.data_doc = f.data_doc and r.tip_doc = f.tip_doc and r.nr_doc = f.nr_doc
  and p.data_doc = r.data_doc_fin and p.tip_doc = r.tip_doc_fin and p.nr_doc = r.nr_doc_fin;
delete from doc_fin_repartizare r
using demo_fact_parti f
where r.data_doc = f.data_doc and r.tip_doc = f.tip_doc and r.nr_doc = f.nr_doc;

-- part, share of the invoice (the last part of the first invoice takes what is left), days
create temporary table demo_plati as
select f.*, p.parte, (900000 + f.rn * 10 + p.parte)::text as nr_fin,
       case when p.parte = 1 then 'OP' when p.parte = 2 then 'Chit' else 'OP' end as tip_fin,
       least(f.data_doc + p.zile, current_date) as data_plata,
       case when f.rn = 1 and p.parte = 3
            then round(f.val_mon::numeric, 2) - round((f.val_mon * 0.40)::numeric, 2)
                 - round((f.val_mon * 0.35)::numeric, 2)
            else round((f.val_mon * p.cota)::numeric, 2) end::float8 as suma
from demo_fact_parti f
join (values (1, 1, 0.40, 5), (1, 2, 0.35, 12), (1, 3, 0.25, 19),
             (2, 1, 0.30, 7), (2, 2, 0.25, 15)) as p(rn, parte, cota, zile) on p.rn = f.rn;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_inchidere,
                 emitent, obs)
select data_plata, tip_fin, nr_fin, partener, 'LEI', 1, suma, data_plata + interval '12 hours',
       data_plata, 'IOANA.C', 'Plata partiala ' || tip_doc || ' ' || nr_doc
from demo_plati;

insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc,
                                 val_repartizata, data_repartizare)
select data_plata, tip_fin, nr_fin, data_doc, tip_doc, nr_doc, suma, data_plata
from demo_plati;

drop table demo_plati;
drop table demo_fact_parti;
