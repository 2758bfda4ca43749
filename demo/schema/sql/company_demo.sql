-- Demo data of a company database, generated set-based and deterministically: every
-- "random" choice is a hash of a row number and a salt, so a build gives the same rows on
-- the same day (dates count back from the day of the build).
-- psql variables: scale (small | large | xlarge), demo_password.
set client_min_messages = warning;
set work_mem = '128MB';

-- The article search joins every article to every equivalence group (article = any(group)),
-- so its time grows with articles x groups: large keeps the groups few.
-- xlarge is a big distributor: 5,000 dealers and five years of invoices, most of them
-- bought by a few dealers.
select case :'scale' when 'large' then 220000 when 'xlarge' then 220000 else 2000  end as n_art,
       case :'scale' when 'large' then 100000 when 'xlarge' then 300000 else 1400  end as n_fact,
       case :'scale' when 'large' then 19     when 'xlarge' then 19     else 11    end as max_linii,
       case :'scale' when 'large' then 50     when 'xlarge' then 50     else 150   end as n_echiv,
       case :'scale' when 'large' then 4000   when 'xlarge' then 15100  else 120   end as n_unit_stoc,
       case :'scale' when 'xlarge' then 5000 else 20 end                            as n_dealer,
       case :'scale' when 'xlarge' then 1826 else 395 end                           as zile_fact,
       case :'scale' when 'xlarge' then 0.04 else 0.15 end                          as cota_demo
\gset

-- The seed's exchange rates cover the last 430 days; five years of invoices need more.
insert into curs_valutar (data_curs, moneda, curs)
select d::date, m.moneda,
       round((m.baza + m.amplitudine * sin(extract(julian from d) / m.perioada))::numeric, 4)::double precision
from generate_series(current_date - :zile_fact - 30, current_date - 431, interval '1 day') as d
cross join (values ('EUR', 4.97, 0.035, 41.0), ('USD', 4.58, 0.160, 57.0)) as m(moneda, baza, amplitudine, perioada)
on conflict do nothing;

create schema gen;

-- A number in [0, 1) from a row number and a salt.
create function gen.r(k bigint, salt bigint) returns double precision
language sql immutable parallel safe as
$$ select ((hashint8extended(k, salt) >> 11) & 9007199254740991)::double precision / 9007199254740992.0 $$;

-- A whole number in [0, n).
create function gen.ri(k bigint, salt bigint, n integer) returns integer
language sql immutable parallel safe as
$$ select floor(gen.r(k, salt) * n)::integer $$;

-- An EAN-13 barcode: Romania's prefix 594, nine digits, check digit.
create function gen.ean13(k bigint) returns varchar
language sql immutable parallel safe as $$
    select b || ((10 - (sum(substr(b, i, 1)::int * case when i % 2 = 0 then 3 else 1 end) % 10)) % 10)::text
    from (select '594' || lpad((k % 1000000000)::text, 9, '0') as b) as x,
         generate_series(1, 12) as i
    group by b
$$;

create function gen.pick(a text[], k bigint, salt bigint) returns text
language sql immutable parallel safe as
$$ select a[1 + gen.ri(k, salt, cardinality(a))] $$;

-- ---------------------------------------------------------------- names

create table gen.prenume (v text[]);
insert into gen.prenume values (array[
    'Ion', 'Andrei', 'Mihai', 'Alexandru', 'Gabriel', 'Cristian', 'Florin', 'Adrian', 'Bogdan',
    'Stefan', 'Vlad', 'Radu', 'Daniel', 'Marius', 'Catalin', 'Sorin', 'Ovidiu', 'Lucian',
    'Maria', 'Elena', 'Ioana', 'Ana', 'Andreea', 'Cristina', 'Alina', 'Diana', 'Roxana',
    'Simona', 'Mihaela', 'Raluca', 'Laura', 'Oana', 'Monica', 'Irina', 'Gabriela', 'Camelia']);
create table gen.nume (v text[]);
insert into gen.nume values (array[
    'Popescu', 'Ionescu', 'Popa', 'Pop', 'Radu', 'Dumitru', 'Stan', 'Stoica', 'Gheorghe',
    'Matei', 'Ciobanu', 'Rusu', 'Munteanu', 'Constantin', 'Marin', 'Florea', 'Dinu', 'Tudor',
    'Lazar', 'Moldovan', 'Serban', 'Barbu', 'Nistor', 'Cristea', 'Toma', 'Mocanu', 'Oprea',
    'Ene', 'Manole', 'Dobre', 'Voicu', 'Avram', 'Sandu', 'Neagu', 'Petrescu', 'Vasilescu']);
create table gen.loc (v text[], j text[]);
insert into gen.loc values (
    array['Cluj-Napoca', 'Oradea', 'Timisoara', 'Constanta', 'Iasi', 'Craiova', 'Ploiesti',
          'Suceava', 'Brasov', 'Tulcea', 'Sibiu', 'Pitesti', 'Targu Mures', 'Buzau', 'Galati',
          'Deva', 'Bacau', 'Baia Mare', 'Ramnicu Valcea', 'Bucuresti', 'Arad', 'Alba Iulia',
          'Zalau', 'Bistrita', 'Focsani', 'Slatina', 'Targoviste', 'Satu Mare', 'Resita', 'Vaslui'],
    array['Cluj', 'Bihor', 'Timis', 'Constanta', 'Iasi', 'Dolj', 'Prahova',
          'Suceava', 'Brasov', 'Tulcea', 'Sibiu', 'Arges', 'Mures', 'Buzau', 'Galati',
          'Hunedoara', 'Bacau', 'Maramures', 'Valcea', 'Bucuresti', 'Arad', 'Alba',
          'Salaj', 'Bistrita-Nasaud', 'Vrancea', 'Olt', 'Dambovita', 'Satu Mare', 'Caras-Severin', 'Vaslui']);
create table gen.strazi (v text[]);
insert into gen.strazi values (array[
    'Str. Mihai Eminescu', 'Str. Avram Iancu', 'Bd. Unirii', 'Str. Republicii', 'Calea Victoriei',
    'Str. Florilor', 'Str. Libertatii', 'Bd. Independentei', 'Str. Morii', 'Str. Garii',
    'Str. Horea', 'Str. Teilor', 'Str. Plopilor', 'Str. Mihai Viteazul', 'Str. Stefan cel Mare']);

-- ---------------------------------------------------------------- partners and users

create table gen.dealer (i int primary key, partener text, den text, loc int, politica text, zile int);
insert into gen.dealer (i, partener, den, loc, politica, zile)
select i, upper(d.cod), d.den, i, (array['GOLD', 'STANDARD', 'PLATINUM'])[1 + (i - 1) % 3],
       (array[30, 15, 30, 45, 60])[1 + i % 5]
from (values (1, 'Ardeal Moto', 'Ardeal Moto SRL'), (2, 'Moto Crisana', 'Moto Crisana SRL'),
             (3, 'Banat Riders', 'Banat Riders SRL'), (4, 'Dobrogea Motors', 'Dobrogea Motors SRL'),
             (5, 'Moldova Moto', 'Moldova Moto Center SRL'), (6, 'Oltenia ATV', 'Oltenia ATV SRL'),
             (7, 'Muntenia Moto', 'Muntenia Moto SRL'), (8, 'Bucovina Offroad', 'Bucovina Offroad SRL'),
             (9, 'Carpati Trail', 'Carpati Trail SRL'), (10, 'Delta Scutere', 'Delta Scutere SRL'),
             (11, 'Sibiu Moto', 'Sibiu Moto Service SRL'), (12, 'Arges Motor', 'Arges Motor SRL'),
             (13, 'Mures Moto', 'Mures Moto Team SRL'), (14, 'Buzau Moto', 'Buzau Moto Trading SRL'),
             (15, 'Dunarea Moto', 'Dunarea Moto SRL'), (16, 'Hunedoara ATV', 'Hunedoara ATV SRL'),
             (17, 'Bacau Moto', 'Bacau Moto Expert SRL'), (18, 'Maramures Moto', 'Maramures Moto SRL'),
             (19, 'Valcea Moto', 'Valcea Moto SRL'), (20, 'Capitala Moto', 'Capitala Moto Group SRL'))
     as d(i, cod, den);

-- The other dealers of a big distributor, named by town and number.
insert into gen.dealer (i, partener, den, loc, politica, zile)
select i, upper(l.v[1 + i % 30]) || ' MOTO ' || lpad(i::text, 4, '0'),
       l.v[1 + i % 30] || ' Moto ' || lpad(i::text, 4, '0') || ' SRL', 1 + i % 30,
       (array['GOLD', 'STANDARD', 'PLATINUM'])[1 + (i - 1) % 3], (array[30, 15, 30, 45, 60])[1 + i % 5]
from generate_series(21, :n_dealer) as i, gen.loc as l;

insert into partener (partener, den_partener, cod_fiscal, reg_com, adresa, localitate, judet, telefon,
                      email, politica_pret, este_dealer, nr_zile_scadenta, limita_creditare_lei)
select g.partener, g.den,
       'RO' || (10000000 + gen.ri(g.i, 1, 39999999))::text,
       'J' || lpad((1 + g.i % 40)::text, 2, '0') || '/' || (100 + gen.ri(g.i, 2, 9000)) || '/' || (2005 + g.i % 18),
       gen.pick((select v from gen.strazi), g.i, 3) || ' nr. ' || (1 + gen.ri(g.i, 4, 150)),
       (select v[1 + (g.loc - 1) % 30] from gen.loc), (select j[1 + (g.loc - 1) % 30] from gen.loc),
       '07' || (20 + gen.ri(g.i, 5, 70))::text || ' ' || lpad(gen.ri(g.i, 6, 1000000)::text, 6, '0'),
       lower(replace(g.partener, ' ', '')) || '@' || 'dealer.ro',
       g.politica, true, g.zile, 10000
from gen.dealer g;

insert into partener (partener, den_partener, cod_fiscal, reg_com, adresa, localitate, judet, este_furnizor,
                      nr_zile_scadenta)
values ('UZINA CARPAT', 'Uzina Moto Carpat SA', 'RO2345671', 'J08/17/1991', 'Str. Uzinei nr. 4',
        'Brasov', 'Brasov', true, 60),
       ('PIESE IMPORT', 'Piese Import Europa SRL', 'RO30456789', 'J40/5521/2012', 'Sos. Chitilei nr. 210',
        'Bucuresti', 'Bucuresti', true, 30);

-- Dealers' own discounts on some groups and their credit limits per price group.
insert into partener_gr_discount (partener, gr_articol_pret, proc_discount)
select partener, 'ACCESORII', 20 + i % 4 from gen.dealer where i % 4 = 1
union all
select partener, 'LUBRIFIANTI', 20 from gen.dealer where i = 1;

insert into partener_limita_creditare (partener, gr_articol_pret, limita_creditare_lei)
select g.partener, gp.gr_articol_pret,
       case when g.i = 1 and gp.gr_articol_pret = 'PIESE' then 5000
            else 20000 + 5000 * gen.ri(g.i * 10 + gp.n, 7, 26) end
from gen.dealer g
cross join (select gr_articol_pret, row_number() over (order by gr_articol_pret) as n from gr_articol_pret) as gp;

-- One to three users per dealer; the first user of the first dealer is the demo login.
insert into user_ext (partener, user_ext, p, partener_punct_lucru, nume, email)
select g.partener,
       case when g.i = 1 and u = 1 then 'ion.popescu'
            when g.i > 20 then lower(pn.prenume || '.' || pn.nume) || u
            else lower(pn.prenume || '.' || pn.nume) end,
       :'demo_password',
       case when u = 1 then 'Sediu' else 'Punct de lucru ' || u end,
       case when g.i = 1 and u = 1 then 'Ion Popescu' else pn.prenume || ' ' || pn.nume end,
       case when g.i = 1 and u = 1 then 'ion.popescu'
            when g.i > 20 then lower(pn.prenume || '.' || pn.nume) || u
            else lower(pn.prenume || '.' || pn.nume) end || '@' || lower(replace(g.partener, ' ', '')) || '.ro'
from gen.dealer g
cross join generate_series(1, 1 + g.i % 3) as u
cross join lateral (select gen.pick((select v from gen.prenume), g.i * 10 + u, 8) as prenume,
                           gen.pick((select v from gen.nume), g.i * 10 + u, 9) as nume) as pn;

-- ---------------------------------------------------------------- models

insert into e_model (model, cod_model, den_model, producator, gr_articol_pret, pret_end_user, moneda,
                     proc_reducere, proc_avans)
values ('Carpat 125',            'CP125',  'Motocicleta Carpat 125 cmc',          'Carpat', 'MOTO',   2890,  'EUR', 12, 20),
       ('Carpat 300 Touring',    'CP300T', 'Motocicleta Carpat 300 Touring',      'Carpat', 'MOTO',   4690,  'EUR', 12, 20),
       ('Fagaras 700 Adventure', 'FG700A', 'Motocicleta Fagaras 700 Adventure',   'Carpat', 'MOTO',   8950,  'EUR', 14, 25),
       ('Retezat 900 Sport',     'RT900S', 'Motocicleta Retezat 900 Sport',       'Carpat', 'MOTO',   11490, 'EUR', 15, 30),
       ('Mures Enduro 250',      'ME250',  'Motocicleta enduro Mures 250',        'Carpat', 'MOTO',   5390,  'EUR', 12, 20),
       ('Vrancea Cruiser 650',   'VC650',  'Motocicleta Vrancea Cruiser 650',     'Carpat', 'MOTO',   7790,  'EUR', 13, 25),
       ('Bucegi ATV 450',        'BA450',  'ATV Bucegi 450 4x4',                  'Carpat', 'ATV',    6490,  'EUR', 13, 25),
       ('Delta ATV 570',         'DA570',  'ATV Delta 570 4x4 EPS',               'Carpat', 'ATV',    8290,  'EUR', 14, 25),
       ('Apuseni UTV 1000',      'AU1000', 'UTV Apuseni 1000 doua locuri',        'Carpat', 'ATV',    15900, 'EUR', 15, 30),
       ('Olt Scuter 50',         'OS50',   'Scuter Olt 50 cmc',                   'Carpat', 'SCUTER', 1490,  'EUR', 10, 20),
       ('Siret Scuter 125',      'SS125',  'Scuter Siret 125 ABS',                'Carpat', 'SCUTER', 2390,  'EUR', 10, 20),
       ('Ceahlau Cross 85',      'CC85',   'Motocicleta cross Ceahlau 85 copii',  'Carpat', 'MOTO',   2190,  'EUR', 11, 20);

create table gen.model as
select row_number() over (order by model)::int as n, model, cod_model, gr_articol_pret, pret_end_user,
       proc_reducere, proc_avans
from e_model;
analyze gen.model;

-- Factory orders: two per model this season; each dealer gets an allotment of some.
create table gen.cmd_f as
select (m.n - 1) * 2 + s as n, m.model, m.cod_model,
       extract(year from current_date)::int as an,
       (current_date - case s when 1 then 230 - m.n * 3 else 110 - m.n * 2 end)::date as data_cmd_f,
       'CF' || lpad(((m.n - 1) * 2 + s)::text, 4, '0') as nr_cmd_f
from gen.model m cross join generate_series(1, 2) as s;
analyze gen.cmd_f;
alter table gen.cmd_f add column data_livr_estim date;
update gen.cmd_f set data_livr_estim = data_cmd_f + 75 + (n % 4) * 15;

insert into e_model_repartizare (partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim, cant_repartiz_dealer)
select g.partener, c.data_cmd_f, c.nr_cmd_f, c.model, c.an, c.data_livr_estim, 2 + gen.ri(g.i * 100 + c.n, 10, 9)
from gen.dealer g cross join gen.cmd_f c
where g.i = 1 or gen.r(g.i * 100 + c.n, 11) < 0.45;

-- ---------------------------------------------------------------- articles

create table gen.grupa (n int, grupa text, gap text, um text, denumiri text[], pmin float8, pmax float8);
insert into gen.grupa values
    (1, 'PIESE MOTOR', 'PIESE', 'BUC', array['Filtru ulei', 'Filtru aer', 'Filtru benzina', 'Bujie', 'Garnitura chiulasa',
        'Set segmenti', 'Piston', 'Supapa admisie', 'Supapa evacuare', 'Pompa apa', 'Termostat', 'Radiator',
        'Carburator', 'Injector', 'Curea distributie', 'Set discuri ambreiaj', 'Cablu ambreiaj'], 3, 420),
    (2, 'FRANE', 'PIESE', 'SET', array['Placute frana fata', 'Placute frana spate', 'Disc frana fata', 'Disc frana spate',
        'Etrier frana', 'Pompa frana', 'Furtun frana', 'Saboti frana', 'Maneta frana'], 8, 320),
    (3, 'TRANSMISIE', 'PIESE', 'BUC', array['Lant transmisie', 'Pinion fata', 'Pinion spate', 'Kit lant', 'Variator',
        'Curea variator', 'Role variator', 'Rulment roata', 'Planetara'], 6, 380),
    (4, 'ANVELOPE', 'PIESE', 'BUC', array['Anvelopa fata', 'Anvelopa spate', 'Camera aer', 'Anvelopa ATV',
        'Anvelopa enduro', 'Ventil'], 15, 260),
    (5, 'ELECTRICE', 'PIESE', 'BUC', array['Baterie', 'Bobina inductie', 'Regulator tensiune', 'Stator', 'Far fata',
        'Stop spate', 'Semnalizator', 'Demaror', 'Releu pornire', 'Contact cheie'], 4, 350),
    (6, 'ECHIPAMENT', 'ECHIPAMENT', 'BUC', array['Casca integrala', 'Casca modulara', 'Casca enduro', 'Geaca textil',
        'Geaca piele', 'Pantaloni moto', 'Manusi moto', 'Cizme moto', 'Protectie spate', 'Costum ploaie'], 25, 650),
    (7, 'ACCESORII', 'ACCESORII', 'BUC', array['Topcase', 'Genti laterale', 'Suport telefon', 'Parbriz', 'Protectie motor',
        'Oglinda stanga', 'Oglinda dreapta', 'Husa moto', 'Antifurt disc', 'Incalzitor mansoane', 'Troliu ATV'], 5, 480),
    (8, 'LUBRIFIANTI', 'LUBRIFIANTI', 'L', array['Ulei motor 10W40', 'Ulei motor 10W50', 'Ulei motor 5W40',
        'Ulei furca 10W', 'Ulei transmisie 80W90', 'Spray lant', 'Antigel', 'Vaselina'], 3, 45);

create table gen.producator (v text[]);
insert into gen.producator values (array['Bremora', 'Motrix', 'Valcan', 'Karpo', 'Dacor', 'Transilva',
    'Oltis', 'Somesana', 'Nera Parts', 'Borsec Tech']);

-- Parts and gear: a code of the maker's prefix and a number, a barcode, a list price in euro
-- (seven in ten) or in lei; a few without a price, discontinued, or without a price group.
insert into articol (articol, den_articol, cod_bare, um, proc_tva, producator, grupa_articol, gr_articol_pret,
                     pret_vanz_lei, pret_vanz_mon, moneda, discontinued)
select upper(left(replace(x.producator, ' ', ''), 3)) || '-' || lpad(k::text, 6, '0'),
       x.denumire || ' ' || x.producator || ' ' || (select cod_model from gen.model where n = 1 + gen.ri(k, 24, 12)),
       case when gen.r(k, 25) < 0.01 then null else gen.ean13(k) end,
       g.um,
       case when gen.r(k, 26) < 0.02 then 9 else 19 end,
       x.producator, g.grupa,
       case when gen.r(k, 27) < 0.03 then null else g.gap end,
       case when x.fara_pret or x.eur then null else round((x.pret * 5)::numeric, 2)::float8 end,
       case when x.fara_pret or not x.eur then null else round(x.pret::numeric, 2)::float8 end,
       case when x.eur then 'EUR' else 'LEI' end,
       gen.r(k, 28) < 0.01
from generate_series(1, :n_art) as k
cross join lateral (select * from gen.grupa where n = 1 + gen.ri(k, 20, 8)) as g
cross join lateral (select gen.pick(g.denumiri, k, 21) as denumire,
                           gen.pick((select v from gen.producator), k, 22) as producator,
                           g.pmin * power(g.pmax / g.pmin, gen.r(k, 23)) as pret,
                           gen.r(k, 29) >= 0.30 as eur,
                           gen.r(k, 30) < 0.05 as fara_pret) as x;

insert into articol (articol, den_articol, um, proc_tva, grupa_articol, da_nu_stocabil, da_nu_b2b, pret_vanz_lei, moneda)
values ('TRANSPORT', 'Transport marfa',            'BUC', 19, 'SERVICII', false, false, 150,  'LEI'),
       ('AVANS',     'Avans precomanda vehicule',  'BUC', 19, 'SERVICII', false, false, null, 'LEI');

-- The priced parts, numbered densely for picking.
create table gen.part as
select row_number() over (order by articol)::int as k, articol, moneda,
       coalesce(pret_vanz_mon, pret_vanz_lei) as pret, gr_articol_pret, um, proc_tva, den_articol
from articol
where not da_nu_unitate and da_nu_b2b and not discontinued and coalesce(pret_vanz_mon, pret_vanz_lei) is not null;
analyze gen.part;
alter table gen.part add primary key (k);
select count(*) as n_part from gen.part \gset

-- Net prices of the gold policy for a few articles.
insert into politica_pret_articol (politica_pret, articol, pret_mon)
select 'GOLD', articol, round((pret * 0.78)::numeric, 2)::float8
from gen.part where gen.r(k, 31) < 0.02;

-- Groups of two to four equivalent parts.
insert into articol_echivalent (id_echivalent, articol)
select e, p.articol
from generate_series(1, :n_echiv) as e
cross join generate_series(1, 2 + gen.ri(e, 32, 3)) as j
join gen.part p on p.k = 1 + gen.ri(e * 10 + j, 33, :n_part)
on conflict do nothing;

-- Stock in the warehouses.
insert into stoc (magazie, articol, cant)
select m.magazie, p.articol, 1 + gen.ri(p.k * 10 + m.n, 35, m.maxim)
from gen.part p
cross join (values (1, 'M1', 0.75, 60), (2, 'M2', 0.45, 25), (3, 'M3', 0.35, 20), (4, 'MS', 0.20, 10))
     as m(n, magazie, prob, maxim)
where gen.r(p.k * 10 + m.n, 34) < m.prob;

-- ---------------------------------------------------------------- invoices to dealers

-- A year of invoices (and a little more): the demo dealer gets a larger share; three in ten
-- are in euro. The last two days' invoices are not printed yet; one in a hundred is cancelled.
create table gen.fact as
select f.*, (100000 + row_number() over (order by f.data_doc, f.i))::text as nr_doc
from (select i,
             case when gen.r(i, 40) < :cota_demo then 1
                  when :n_dealer = 20 then 1 + gen.ri(i, 41, 20)
                  -- log-uniform: the first dealers buy most, the last ones a few invoices each
                  else least(:n_dealer, floor(exp(gen.r(i, 41) * ln(:n_dealer + 1)))::int) end as dealer,
             (current_date - gen.ri(i, 42, :zile_fact))::date as data_doc,
             case when gen.r(i, 43) < 0.30 then 'EUR' else 'LEI' end as moneda,
             1 + gen.ri(i, 44, :max_linii) as n_linii
      from generate_series(1, :n_fact) as i) as f;
analyze gen.fact;

create table gen.fact_poz as
select f.i, f.data_doc, f.nr_doc, f.moneda, j as scv, p.articol, p.um, p.proc_tva, left(p.den_articol, 100) as den,
       (1 + gen.ri(f.i * 64 + j, 46, case when p.um = 'L' then 24 else 6 end))::float8 as cant,
       round((case when p.moneda = f.moneda then p.pret
                   when p.moneda = 'EUR' then p.pret * c.curs
                   else p.pret / c.curs end
              * (1 - coalesce(pd.proc_discount, ppg.proc_discount, 0) / 100))::numeric, 4)::float8 as pret
from gen.fact f
join gen.dealer g on g.i = f.dealer
cross join generate_series(1, f.n_linii) as j
join gen.part p on p.k = 1 + gen.ri(f.i * 64 + j, 45, :n_part)
join curs_valutar c on c.data_curs = f.data_doc and c.moneda = 'EUR'
left join partener_gr_discount pd on pd.partener = g.partener and pd.gr_articol_pret = p.gr_articol_pret
left join politica_pret_gr ppg on ppg.politica_pret = g.politica and ppg.gr_articol_pret = p.gr_articol_pret;
analyze gen.fact_poz;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare,
                 data_anulare, data_inchidere, emitent, magazie)
select f.data_doc, 'FactCI', f.nr_doc, g.partener, f.moneda,
       case when f.moneda = 'EUR' then c.curs else 1 end,
       coalesce(v.val, 0), f.data_doc + g.zile,
       case when f.data_doc < current_date - 1 then f.data_doc + interval '10 hours 15 minutes' end,
       case when gen.r(f.i, 47) < 0.01 then f.data_doc + interval '1 day 9 hours' end,
       f.data_doc,
       (array['ANDREI.M', 'ELENA.D', 'MIHAI.S'])[1 + gen.ri(f.i, 48, 3)],
       'M1'
from gen.fact f
join gen.dealer g on g.i = f.dealer
join curs_valutar c on c.data_curs = f.data_doc and c.moneda = 'EUR'
left join (select i, round(sum(cant * pret * (1 + proc_tva / 100))::numeric, 2)::float8 as val
           from gen.fact_poz group by i) as v on v.i = f.i;

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select p.data_doc, 'FactCI', p.nr_doc, p.scv, p.articol, p.den, p.cant, p.um, p.pret, p.proc_tva, 'TVA', 'M1'
from gen.fact_poz p;

-- Returns: for one invoice in a hundred, a credit note ten days later takes back one piece of
-- its first line.
create table gen.retur as
select f.i, f.data_doc, f.nr_doc, g.partener, f.moneda, p.articol, p.den, p.um, p.pret, p.proc_tva,
       (f.data_doc + 10)::date as data_retur, (700000 + row_number() over (order by f.data_doc, f.i))::text as nr_retur
from gen.fact f
join gen.dealer g on g.i = f.dealer
join gen.fact_poz p on p.i = f.i and p.scv = 1
where gen.r(f.i, 49) < 0.01 and f.data_doc + 10 <= current_date and gen.r(f.i, 47) >= 0.01;
analyze gen.retur;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare,
                 data_inchidere, emitent, magazie, data_doc_ref, tip_doc_ref, nr_doc_ref, obs)
select r.data_retur, 'FactCI', r.nr_retur, r.partener, r.moneda,
       case when r.moneda = 'EUR' then c.curs else 1 end,
       -round((r.pret * (1 + r.proc_tva / 100))::numeric, 2)::float8,
       r.data_retur, r.data_retur + interval '9 hours', r.data_retur, 'ELENA.D', 'MR',
       r.data_doc, 'FactCI', r.nr_doc, 'Retur marfa'
from gen.retur r
join curs_valutar c on c.data_curs = r.data_retur and c.moneda = 'EUR';

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select r.data_retur, 'FactCI', r.nr_retur, 1, r.articol, r.den, -1, r.um, r.pret, r.proc_tva, 'TVA', 'MR'
from gen.retur r;

-- ---------------------------------------------------------------- pre-orders, advances, units

-- Four pre-orders per dealer, from the oldest (delivered) to the newest (still open), and a
-- cancelled one for every fifth dealer.
create table gen.precmd as
select g.i as dealer, g.partener, s,
       (current_date - case s when 1 then 170 when 2 then 120 when 3 then 60 when 4 then 5 else 90 end - g.i % 7)::date
           as data_precmd,
       (select user_ext from user_ext u where u.partener = g.partener order by u.id limit 1) as user_ext
from gen.dealer g cross join generate_series(1, 5) as s
where s <= 4 or g.i % 5 = 0;
analyze gen.precmd;
alter table gen.precmd add column nr_precmd text;
update gen.precmd p set nr_precmd = n.nr
from (select dealer, s, (row_number() over (order by data_precmd, dealer, s))::text as nr from gen.precmd) as n
where n.dealer = p.dealer and n.s = p.s;
select setval('seq_nr_precmd', (select count(*) from gen.precmd)) as _ \gset

-- One to three lines per pre-order, on the dealer's allotments.
create table gen.precmd_poz as
select p.dealer, p.partener, p.s, p.data_precmd, p.nr_precmd,
       r.data_cmd_f, r.nr_cmd_f, r.model, r.an, r.data_livr_estim,
       least(r.cant_repartiz_dealer, 1 + gen.ri(p.dealer * 100 + p.s * 10 + r.rn, 50, 3))::int as cant_dorita
from gen.precmd p
join lateral (select r0.*, row_number() over (order by gen.r(p.dealer * 1000 + p.s * 37 + abs(hashtext(r0.nr_cmd_f || r0.model)), 51),
                                                  r0.nr_cmd_f, r0.model) as rn
              from e_model_repartizare r0 where r0.partener = p.partener) as r
  on r.rn <= case when p.dealer = 1 then 3 else 1 + gen.ri(p.dealer * 10 + p.s, 52, 3) end;
analyze gen.precmd_poz;
-- the steps below look the lines up per pre-order (thousands of them on xlarge)
create index on gen.precmd_poz (dealer, s);

insert into e_precmd (data_precmd, nr_precmd, partener, user_ext, data_finalizare, obs, stare, cine_stare,
                      cand_stare, obs_stare)
select p.data_precmd, p.nr_precmd, p.partener, p.user_ext,
       case when p.s in (1, 2, 3, 5) then p.data_precmd + interval '1 day 11 hours 20 minutes' end,
       case p.s when 1 then 'Pentru sezonul de primavara' when 4 then 'De completat' end,
       case p.s when 1 then 'Livrata' when 2 then 'Confirmata' when 5 then 'Anulata' end,
       case when p.s in (1, 2, 5) then 'ANDREI.M' end,
       case when p.s in (1, 2, 5) then p.data_precmd + 3 end,
       case p.s when 5 then 'Anulata la cererea dealerului' end
from gen.precmd p;

insert into e_precmd_poz (data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim,
                          cant_dorita)
select data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim, cant_dorita
from gen.precmd_poz;

-- Advance invoices of the two oldest pre-orders, issued two days after the finalisation, in
-- euro: the advance share of the dealer value of the lines, with VAT.
create table gen.avans as
select p.dealer, p.partener, p.s, p.data_precmd, p.nr_precmd,
       (p.data_precmd + 3)::date as data_doc,
       'A' || lpad((row_number() over (order by p.data_precmd, p.dealer))::text, 5, '0') as nr_doc,
       (select round(sum(round((m.pret_end_user * (1 - m.proc_reducere / 100))::numeric, 2) * z.cant_dorita
                         * m.proc_avans / 100)::numeric, 2)::float8
        from gen.precmd_poz z join e_model m on m.model = z.model
        where z.dealer = p.dealer and z.s = p.s) as val_net
from gen.precmd p
where p.s in (1, 2);
analyze gen.avans;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare,
                 data_inchidere, emitent, magazie, obs)
select a.data_doc, 'FactAv', a.nr_doc, a.partener, 'EUR', c.curs,
       round((a.val_net * 1.19)::numeric, 2)::float8, a.data_doc + 10,
       a.data_doc + interval '9 hours', a.data_doc, 'IOANA.C', null, 'Avans precomanda ' || a.nr_precmd
from gen.avans a join curs_valutar c on c.data_curs = a.data_doc and c.moneda = 'EUR';

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva, tip_tratare_tva)
select a.data_doc, 'FactAv', a.nr_doc, 1, 'AVANS', 'Avans precomanda ' || a.nr_precmd, 1, 'BUC', a.val_net, 19, 'TVA'
from gen.avans a;

update e_precmd e set data_doc_factci_avans = a.data_doc, tip_doc_factci_avans = 'FactAv', nr_doc_factci_avans = a.nr_doc
from gen.avans a
where e.data_precmd = a.data_precmd and e.nr_precmd = a.nr_precmd and e.partener = a.partener;

-- Units: every wanted unit of the delivered pre-orders, half of those of the confirmed ones,
-- and some more in stock, unallocated.
create table gen.unit as
select row_number() over (order by z.data_precmd, z.dealer, z.model, u)::int as n, z.*, u,
       (least(z.data_livr_estim, current_date - 25) - 12)::date as data_nir
from gen.precmd_poz z
cross join generate_series(1, z.cant_dorita) as u
where z.s = 1 or (z.s = 2 and u <= (z.cant_dorita + 1) / 2);
analyze gen.unit;

insert into articol (articol, den_articol, um, proc_tva, producator, grupa_articol, gr_articol_pret, da_nu_b2b,
                     da_nu_unitate, model, an, pret_vanz_mon, moneda)
select m.cod_model || '-' || u.an || '-' || lpad(u.n::text, 6, '0'),
       u.model || ' ' || u.an || ', serie ' || lpad(u.n::text, 6, '0'), 'BUC', 19, 'Carpat', 'UNITATI',
       m.gr_articol_pret, false, true, u.model, u.an, m.pret_end_user, 'EUR'
from gen.unit u join e_model m on m.model = u.model;

insert into articol (articol, den_articol, um, proc_tva, producator, grupa_articol, gr_articol_pret, da_nu_b2b,
                     da_nu_unitate, model, an, pret_vanz_mon, moneda)
select m.cod_model || '-' || c.an || '-' || lpad((900000 + k)::text, 6, '0'),
       m.model || ' ' || c.an || ', serie ' || lpad((900000 + k)::text, 6, '0'), 'BUC', 19, 'Carpat', 'UNITATI',
       m.gr_articol_pret, false, true, m.model, c.an, m.pret_end_user, 'EUR'
from generate_series(1, :n_unit_stoc) as k
join gen.cmd_f c on c.n = 1 + gen.ri(k, 60, 24)
join e_model m on m.model = c.model;

insert into stoc (magazie, articol, cant)
select 'M1', articol, 1 from articol where da_nu_unitate and articol like '%-9_____';

-- Goods receipts of the allocated units from the factory, one per factory order and date.
create table gen.nir as
select u.*, dense_rank() over (order by u.data_nir, u.nr_cmd_f) as nr_nir,
       row_number() over (partition by u.data_nir, u.nr_cmd_f order by u.n) as scv,
       m.cod_model || '-' || u.an || '-' || lpad(u.n::text, 6, '0') as articol
from gen.unit u join e_model m on m.model = u.model;
analyze gen.nir;
create index on gen.nir (dealer, s);

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_inchidere,
                 emitent, magazie, obs)
select n.data_nir, 'NIR', (5000 + n.nr_nir)::text, 'UZINA CARPAT', 'EUR', c.curs,
       round(sum(m.pret_end_user * 0.7 * 1.19)::numeric, 2)::float8,
       n.data_nir + interval '15 hours', n.data_nir, 'MIHAI.S', 'M1', 'Receptie comanda ' || n.nr_cmd_f
from gen.nir n
join e_model m on m.model = n.model
join curs_valutar c on c.data_curs = n.data_nir and c.moneda = 'EUR'
group by n.data_nir, n.nr_nir, n.nr_cmd_f, c.curs;

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select n.data_nir, 'NIR', (5000 + n.nr_nir)::text, n.scv, n.articol, null, 1, 'BUC',
       round((m.pret_end_user * 0.7)::numeric, 2)::float8, 19, 'TVA', 'M1'
from gen.nir n join e_model m on m.model = n.model;

insert into e_alocare (data_doc, tip_doc, nr_doc, scv, articol, cant, data_precmd, nr_precmd, partener,
                       data_cmd_f, nr_cmd_f, model, an, data_livr_estim)
select n.data_nir, 'NIR', (5000 + n.nr_nir)::text, n.scv, n.articol, 1, n.data_precmd, n.nr_precmd, n.partener,
       n.data_cmd_f, n.nr_cmd_f, n.model, n.an, n.data_livr_estim
from gen.nir n;

-- The units of the confirmed pre-orders wait in the warehouse for their dealer.
insert into stoc (magazie, articol, cant)
select 'M1', articol, 1 from gen.nir where s = 2;

-- The delivered pre-orders: one invoice per pre-order a week after the receipt, with the
-- units at the dealer price and a negative line that takes the advance back; the invoice
-- refers to the advance invoice.
create table gen.fact_unit as
select a.dealer, a.partener, a.data_precmd, a.nr_precmd, a.data_doc as data_avans, a.nr_doc as nr_avans, a.val_net,
       (select max(n.data_nir) from gen.nir n where n.dealer = a.dealer and n.s = 1) + 7 as data_doc,
       (500000 + row_number() over (order by a.data_precmd, a.dealer))::text as nr_doc
from gen.avans a where a.s = 1;
analyze gen.fact_unit;

create table gen.fact_unit_poz as
select f.data_doc, f.nr_doc, row_number() over (partition by f.nr_doc order by n.articol)::int as scv,
       n.articol, left(n.model || ' ' || n.an, 100) as den,
       round((m.pret_end_user * (1 - m.proc_reducere / 100))::numeric, 2)::float8 as pret
from gen.fact_unit f
join gen.nir n on n.dealer = f.dealer and n.s = 1
join e_model m on m.model = n.model;
analyze gen.fact_unit_poz;
create index on gen.fact_unit_poz (nr_doc);

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare,
                 data_inchidere, emitent, magazie, data_doc_ref, tip_doc_ref, nr_doc_ref, obs)
select f.data_doc, 'FactCI', f.nr_doc, f.partener, 'EUR', c.curs,
       round(((select sum(p.pret) from gen.fact_unit_poz p where p.nr_doc = f.nr_doc) - f.val_net)::numeric * 1.19, 2)::float8,
       f.data_doc + 30, f.data_doc + interval '11 hours', f.data_doc, 'ANDREI.M', 'M1',
       f.data_avans, 'FactAv', f.nr_avans, 'Livrare precomanda ' || f.nr_precmd
from gen.fact_unit f join curs_valutar c on c.data_curs = f.data_doc and c.moneda = 'EUR';

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select p.data_doc, 'FactCI', p.nr_doc, p.scv, p.articol, p.den, 1, 'BUC', p.pret, 19, 'TVA', 'M1'
from gen.fact_unit_poz p
union all
select f.data_doc, 'FactCI', f.nr_doc, 1000, 'AVANS', 'Stornare avans ' || f.nr_avans, -1, 'BUC', f.val_net, 19, 'TVA', null
from gen.fact_unit f;

-- Three units from the warehouse went straight to each dealer half a year ago.
create table gen.vanz_unit as
select g.i as dealer, g.partener, (current_date - 200 + g.i % 180)::date as data_doc, (600000 + g.i)::text as nr_doc,
       row_number() over (partition by g.i order by a.articol)::int as scv, a.articol,
       left(a.model || ' ' || a.an, 100) as den,
       round((m.pret_end_user * (1 - m.proc_reducere / 100))::numeric, 2)::float8 as pret
from gen.dealer g
join articol a on a.da_nu_unitate and a.articol like '%-9_____'
              and (substr(a.articol, length(a.articol) - 5)::int - 900000 - 1) / 3 = g.i - 1
join e_model m on m.model = a.model;
analyze gen.vanz_unit;

delete from stoc s using gen.vanz_unit v where s.articol = v.articol;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta, data_listare,
                 data_inchidere, emitent, magazie, obs)
select v.data_doc, 'FactCI', v.nr_doc, v.partener, 'EUR', c.curs, round(sum(v.pret)::numeric * 1.19, 2)::float8,
       v.data_doc + 30, v.data_doc + interval '11 hours', v.data_doc, 'ANDREI.M', 'M1', 'Vanzare vehicule din stoc'
from gen.vanz_unit v join curs_valutar c on c.data_curs = v.data_doc and c.moneda = 'EUR'
group by v.data_doc, v.nr_doc, v.partener, c.curs;

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select v.data_doc, 'FactCI', v.nr_doc, v.scv, v.articol, v.den, 1, 'BUC', v.pret, 19, 'TVA', 'M1'
from gen.vanz_unit v;

-- ---------------------------------------------------------------- payments

-- Most invoices are paid in full once, some in two parts, some only in half, some not yet;
-- nothing is paid after today. Advances: the delivered pre-orders' are paid, the confirmed
-- ones' are paid in half by every other dealer.
create table gen.plata as
select d.data_doc, d.tip_doc, d.nr_doc, d.partener, d.moneda, d.val_mon, v.part, v.cota,
       (d.data_doc + v.zile)::date as data_plata, h.k
from doc d
cross join lateral (select abs(hashtext(d.tip_doc || '/' || d.nr_doc || '/' || d.data_doc))::bigint as k) as h
cross join lateral (select gen.r(h.k, 71) as r) as rr
cross join lateral (values
    (1, case when d.tip_doc = 'FactAv' then 1.0 when rr.r < 0.70 then 1.0
             -- over five years, what is older than three months was paid in full
             when :'scale' = 'xlarge' and d.data_doc < current_date - 90 then 1.0
             when rr.r < 0.80 then 0.6
             when rr.r < 0.88 then 0.5 else 0 end,
     5 + gen.ri(h.k, 72, 40)),
    (2, case when d.tip_doc <> 'FactAv' and rr.r >= 0.70 and rr.r < 0.80
                  and not (:'scale' = 'xlarge' and d.data_doc < current_date - 90) then 0.4 else 0 end,
     41 + gen.ri(h.k, 73, 30))) as v(part, cota, zile)
where d.tip_doc in ('FactCI', 'FactAv') and d.val_mon > 0 and d.data_anulare is null
  and v.cota > 0 and d.data_doc + v.zile <= current_date;
analyze gen.plata;

-- On xlarge a dealer pays what it owes: an invoice a credit note took some of back is paid
-- less that part, so that nothing is left over-settled.
update gen.plata p set val_mon = p.val_mon + r.v
from (select data_doc_ref, tip_doc_ref, nr_doc_ref, sum(val_mon) as v
      from doc where nr_doc_ref is not null and val_mon < 0 group by 1, 2, 3) as r
where :'scale' = 'xlarge' and r.data_doc_ref = p.data_doc and r.tip_doc_ref = p.tip_doc
  and r.nr_doc_ref = p.nr_doc;

-- the confirmed pre-orders' advances: paid in half by odd dealers, unpaid by even ones
delete from gen.plata p using gen.avans a
where p.tip_doc = 'FactAv' and p.nr_doc = a.nr_doc and a.s = 2 and a.dealer % 2 = 0;
update gen.plata p set cota = 0.5 from gen.avans a
where p.tip_doc = 'FactAv' and p.nr_doc = a.nr_doc and a.s = 2;

alter table gen.plata add column nr_fin text, add column tip_fin text, add column extra float8;
update gen.plata p set nr_fin = n.nr, tip_fin = n.tip, extra = n.extra
from (select data_doc, tip_doc, nr_doc, part,
             (300000 + row_number() over (order by data_plata, data_doc, nr_doc, part))::text as nr,
             case when gen.r(k, 74) < 0.8 then 'OP' else 'Chit' end as tip,
             -- one payment in thirty brings a little more than it settles; on xlarge the
             -- ERP allotted such a surplus to the dealer's next invoices, so only the last
             -- three months' are still open
             case when gen.r(k, 75) < 0.033
                       and not (:'scale' = 'xlarge' and data_plata < current_date - 90) then round((50 + gen.r(k, 76) * 450)::numeric, 2)::float8 else 0 end as extra
      from gen.plata) as n
where n.data_doc = p.data_doc and n.tip_doc = p.tip_doc and n.nr_doc = p.nr_doc and n.part = p.part;

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_inchidere,
                 emitent, obs)
select p.data_plata, p.tip_fin, p.nr_fin, p.partener, p.moneda,
       case when p.moneda = 'EUR' then c.curs else 1 end,
       round((p.val_mon * p.cota)::numeric, 2)::float8 + p.extra,
       p.data_plata + interval '12 hours', p.data_plata, 'IOANA.C',
       'Plata ' || p.tip_doc || ' ' || p.nr_doc
from gen.plata p join curs_valutar c on c.data_curs = p.data_plata and c.moneda = 'EUR';

insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc, val_repartizata,
                                 data_repartizare)
select p.data_plata, p.tip_fin, p.nr_fin, p.data_doc, p.tip_doc, p.nr_doc,
       round((p.val_mon * p.cota)::numeric, 2)::float8, p.data_plata
from gen.plata p;

-- Each dealer also paid an advance of its own in the last weeks, not allotted yet.
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_inchidere, emitent, obs)
select current_date - 3 - g.i % 11, 'OP', (800000 + g.i)::text, g.partener, 'LEI', 1,
       1000 + 250 * (g.i % 7), current_date - 3 - g.i % 11 + interval '12 hours', current_date - 3 - g.i % 11,
       'IOANA.C', 'Avans in contul comenzilor'
from gen.dealer g where g.i % 3 <> 2;

-- ---------------------------------------------------------------- B2B orders

-- Six orders per dealer: three taken over by the ERP (two of them closed), one finalised and
-- waiting, one open with lines and one just started.
create table gen.cmd as
select g.i as dealer, g.partener, o,
       (select user_ext from user_ext u where u.partener = g.partener order by u.id limit 1) as user_ext,
       (localtimestamp - make_interval(days => case o when 1 then 120 when 2 then 60 when 3 then 20
                                                 when 4 then 3 when 5 then 1 else 0 end,
                                       hours => 1 + g.i % 9, mins => o * 7, secs => (g.i * 13 + o) % 60)
        - make_interval(secs => (g.i * 100 + o) / 1000000.0))::timestamp(6) as data_crono
from gen.dealer g cross join generate_series(1, 6) as o;
analyze gen.cmd;

create table gen.cmd_poz as
select c.*, j, p.articol, p.moneda, p.um, p.proc_tva, left(p.den_articol, 100) as den,
       (1 + gen.ri(c.dealer * 1000 + c.o * 20 + j, 81, 5))::float8 as cant
from gen.cmd c
cross join generate_series(1, case when c.o = 6 then 0 else 2 + gen.ri(c.dealer * 10 + c.o, 80, 6) end) as j
join gen.part p on p.k = 1 + gen.ri(c.dealer * 1000 + c.o * 20 + j, 82, :n_part);
analyze gen.cmd_poz;
create index on gen.cmd_poz (dealer, o);

alter table gen.cmd add column nr_doc text;
update gen.cmd c set nr_doc = n.nr
from (select dealer, o, (row_number() over (order by data_crono))::text as nr from gen.cmd where o <= 4) as n
where n.dealer = c.dealer and n.o = c.o;
select setval('seq_nr_cmdb2b', (select count(*) from gen.cmd where o <= 4)) as _ \gset

insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_inchidere, emitent, obs)
select c.data_crono::date, 'CmdB2B', c.nr_doc, c.partener, 'LEI', 1,
       coalesce((select round(sum(z.cant * pr.pret_pp_lei * (1 + z.proc_tva / 100))::numeric, 2)::float8
                 from gen.cmd_poz z
                 join view_pret_politica_pret_client_gr pr on pr.partener = z.partener and pr.articol = z.articol
                 where z.dealer = c.dealer and z.o = c.o), 0),
       case when c.o in (1, 2) then c.data_crono::date + 2 end,
       case when c.o in (1, 2, 3) then (array['ANDREI.M', 'ELENA.D'])[1 + c.dealer % 2] end,
       'Comanda B2B din ' || to_char(c.data_crono, 'YYYY-MM-DD HH24:MI:SS') || ', ' || c.user_ext
from gen.cmd c where c.o <= 4;

insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva,
                     tip_tratare_tva, magazie)
select c.data_crono::date, 'CmdB2B', c.nr_doc, row_number() over (partition by c.nr_doc order by z.articol, z.j),
       z.articol, z.den, z.cant, z.um, pr.pret_pp_lei, z.proc_tva, 'TVA', 'M1'
from gen.cmd c
join gen.cmd_poz z on z.dealer = c.dealer and z.o = c.o
-- each line priced alone: a join with the whole view would price every dealer's catalogue
left join lateral (select pr.pret_pp_lei from view_pret_politica_pret_client_gr pr
                   where pr.partener = z.partener and pr.articol = z.articol offset 0) as pr on true
where c.o <= 4;

insert into b2b_cmd (data_crono, partener, user_ext, data_finalizare, data_doc, tip_doc, nr_doc)
select c.data_crono, c.partener, c.user_ext,
       case when c.o <= 4 then c.data_crono + interval '25 minutes' end,
       case when c.o <= 4 then c.data_crono::date end,
       case when c.o <= 4 then 'CmdB2B' end,
       c.nr_doc
from gen.cmd c;

insert into b2b_cmd_poz (data_crono, articol, cant)
select data_crono, articol, cant from gen.cmd_poz order by data_crono, j;

-- ---------------------------------------------------------------- warranties

-- Six in ten units delivered to dealers have a warranty for an end client (every other one
-- of the demo dealer's); one of the demo dealer's is handed over to another dealer, and one
-- of another dealer's to the demo dealer. Warranties carry a certificate (PDF) and
-- sometimes a handover report (text).
create table gen.gar as
select row_number() over (order by u.articol)::int as n, u.articol, u.partener, u.data_doc
from (select p.articol, f.partener, f.dealer, f.data_doc, p.scv
      from gen.fact_unit_poz p join gen.fact_unit f on f.nr_doc = p.nr_doc
      union all
      select v.articol, v.partener, v.dealer, v.data_doc, v.scv from gen.vanz_unit v) as u
where case when u.dealer = 1 then u.scv % 2 = 1 else gen.r(hashtext(u.articol), 90) < 0.6 end;
analyze gen.gar;

insert into e_garantii (articol, data_garantie, nr_garantie, client_data_fact, client_nr_fact, client_data_livrare,
                        client_strada_nr, client_localitate, client_judet, client_tara, client_cod_postal,
                        client_telefon, client_email, obs_garantie, client_proprietar, este_pers_juridica,
                        client_utilizator, scop_achizitie)
select g.articol, g.data_doc + 5 + g.n % 20, 'G' || lpad(g.n::text, 6, '0'), g.data_doc + 4 + g.n % 20,
       'CL' || (1000 + g.n), g.data_doc + 5 + g.n % 20,
       gen.pick((select v from gen.strazi), g.n, 91) || ' nr. ' || (1 + gen.ri(g.n, 92, 90)),
       (select v[1 + gen.ri(g.n, 93, 30)] from gen.loc), (select j[1 + gen.ri(g.n, 93, 30)] from gen.loc),
       'Romania', lpad((100000 + gen.ri(g.n, 94, 800000))::text, 6, '0'),
       '07' || (20 + gen.ri(g.n, 95, 70)) || ' ' || lpad(gen.ri(g.n, 96, 1000000)::text, 6, '0'),
       lower(x.prenume || '.' || x.nume) || '@' || 'email.ro',
       case when g.n % 4 = 0 then 'Revizie 1000 km efectuata' end,
       case when g.n % 5 = 0 then 'Agro ' || x.nume || ' SRL' else x.prenume || ' ' || x.nume end,
       g.n % 5 = 0,
       x.prenume || ' ' || x.nume,
       gen.pick(array['Uz personal', 'Agrement', 'Agricultura', 'Uz profesional'], g.n, 97)
from gen.gar g
cross join lateral (select gen.pick((select v from gen.prenume), g.n, 98) as prenume,
                           gen.pick((select v from gen.nume), g.n, 99) as nume) as x;

update e_garantii e set dealer_nou = 'MOTO CRISANA', data_fact_pt_dealer_nou = g.data_doc + 40,
                        nr_fact_pt_dealer_nou = 'MC' || (2000 + g.n)
from (select * from gen.gar where partener = 'ARDEAL MOTO' order by n limit 1) as g
where e.articol = g.articol;
update e_garantii e set dealer_nou = 'ARDEAL MOTO', data_fact_pt_dealer_nou = g.data_doc + 35,
                        nr_fact_pt_dealer_nou = 'AM' || (3000 + g.n)
from (select * from gen.gar where partener <> 'ARDEAL MOTO' order by n limit 1) as g
where e.articol = g.articol;

insert into e_garantii_doc (articol, data_ins, nume_doc, data_doc, extensie_doc, continut_doc, obs)
select g.articol, g.data_doc + 6 + g.n % 20 + interval '10 hours', 'Certificat garantie ' || e.nr_garantie,
       e.data_garantie, 'pdf',
       convert_to(format(E'%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n'
                         '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n'
                         '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R '
                         '/Resources << /Font << /F1 5 0 R >> >> >> endobj\n'
                         '4 0 obj << /Length 90 >> stream\nBT /F1 14 Tf 60 780 Td (Certificat de garantie %s - %s) Tj ET\n'
                         'endstream endobj\n5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n'
                         'trailer << /Root 1 0 R >>\n%%%%EOF\n', e.nr_garantie, g.articol), 'UTF8'),
       null
from gen.gar g join e_garantii e on e.articol = g.articol
union all
select g.articol, g.data_doc + 7 + g.n % 20 + interval '11 hours', 'Proces verbal predare ' || e.nr_garantie,
       e.data_garantie, 'txt',
       convert_to(format(E'Proces verbal de predare-primire\nUnitate: %s\nClient: %s\nData: %s\n',
                         g.articol, e.client_proprietar, to_char(e.data_garantie, 'DD.MM.YYYY')), 'UTF8'),
       'Semnat de client'
from gen.gar g join e_garantii e on e.articol = g.articol
where g.n % 2 = 0;

drop schema gen cascade;
