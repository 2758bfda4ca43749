-- Reference rows every company database has, whatever the scale: the company itself, its
-- operators, document types, report templates, warehouses, price policies and groups,
-- and the exchange rates of the last fourteen months.
-- psql variables: report_host, web_host, operator_password.
set client_min_messages = warning;

insert into eu (eu, den_eu, cod_fiscal, reg_com, adresa, localitate, judet, banca, cont_banca,
                jas_ip_ext, jas_ip_int, web_host_ext)
values ('TALVORA', 'Talvora Distributie SRL', 'RO18452736', 'J08/1234/2006',
        'Str. Zizinului nr. 110', 'Brasov', 'Brasov', 'Banca Transilvania',
        'RO49BTRLRONCRT0123456701', :'report_host', :'report_host', nullif(:'web_host', ''));

-- JOV is the operator under whose name the dealers' sessions reach the report service.
insert into emitent (emitent, emitent_corect, este_emitent, este_operator, operator_parola, functie,
                     moneda, magazie_sursa_default, em_email_adr, tel_mobil, rol_web, rol_win)
values ('JOV', 'Operator rapoarte B2B', false, true, :'operator_password', 'Cont tehnic',
        'LEI', 'M1', null, null, 'raport', 'raport'),
       ('ANDREI.M', 'Andrei Munteanu', true, true, null, 'Operator vanzari',
        'LEI', 'M1', 'andrei.munteanu@talvora.ro', '0722 314 159', 'vanzari', 'vanzari'),
       ('ELENA.D', 'Elena Dumitrescu', true, true, null, 'Operator vanzari',
        'LEI', 'M2', 'elena.dumitrescu@talvora.ro', '0733 271 828', 'vanzari', 'vanzari'),
       ('MIHAI.S', 'Mihai Stanciu', true, true, null, 'Sef depozit',
        'LEI', 'M1', 'mihai.stanciu@talvora.ro', '0744 161 803', 'depozit', 'depozit'),
       ('IOANA.C', 'Ioana Constantinescu', true, true, null, 'Contabil',
        'LEI', null, 'ioana.constantinescu@talvora.ro', '0755 141 421', 'contabil', 'contabil');

insert into tip_doc (tip_doc, den_tip_doc, urm_incasare, da_nu_financiar) values
    ('FactCI', 'Factura client',                true,  false),
    ('FactAv', 'Factura avans client',          true,  false),
    ('CmdB2B', 'Comanda client B2B',            false, false),
    ('CmdF',   'Comanda furnizor',              false, false),
    ('NIR',    'Nota de intrare receptie',      false, false),
    ('Aviz',   'Aviz de insotire a marfii',     false, false),
    ('OP',     'Ordin de plata',                false, true),
    ('Chit',   'Chitanta',                      false, true);

-- Templates of the client invoice. 'FactCIM' is the one the dealers print; the others
-- let the strict and prefix look-ups be told apart.
insert into raport_tipizate (raport, den_raport, da_nu_valuta, da_nu_email, tipizat, r_java_service,
                             da_nu_r_java_service, cod_tipizat, producator_tipizat, lot_producator,
                             destinatie_raport, baza_legala, da_nu_traducere, discontinued) values
    ('FactCI',        'Factura client',                      false, true,  'FactCI',   'rFactCI',
     true,  '14-4-10/A', 'Talvora Distributie', null, 'client', 'Codul fiscal, art. 319', false, false),
    ('FactCIM',       'Factura client model B2B',            false, true,  'FactCIM',  'rFactCIM',
     true,  '14-4-10/A', 'Talvora Distributie', null, 'client', 'Codul fiscal, art. 319', false, false),
    ('FactCIMV',      'Factura client model B2B in valuta',  true,  true,  'FactCIMV', 'rFactCIMV',
     true,  '14-4-10/A', 'Talvora Distributie', null, 'client', 'Codul fiscal, art. 319', true,  false),
    ('FactCIMA',      'Factura client model vechi',          false, false, 'FactCIMA', 'rFactCIMA',
     true,  '14-4-10/A', 'Talvora Distributie', 'L2019', 'client', 'Codul fiscal, art. 319', false, true),
    ('FactCIMP',      'Factura client tiparita local',       false, false, 'FactCIMP', null,
     false, '14-4-10/A', 'Talvora Distributie', null, 'arhiva', 'Codul fiscal, art. 319', false, false),
    ('BalClAvDet',    'Balanta client cu avansuri detaliat', false, true,  'BalCl',    'rCLBalCuAvDet_ContPart',
     true,  'BAL-CL',    'Talvora Distributie', null, 'client', 'OMFP 1802/2014', false, false);

insert into magazie (magazie, den_magazie, localitate, da_nu_b2b) values
    ('M1', 'Depozit central',  'Brasov',         true),
    ('M2', 'Depozit Transilvania', 'Cluj-Napoca', true),
    ('M3', 'Depozit Muntenia', 'Bucuresti',      true),
    ('MS', 'Service',          'Brasov',         false),
    ('MR', 'Retururi',         'Brasov',         false);

insert into politica_pret (politica_pret, den_politica_pret) values
    ('STANDARD', 'Dealer standard'),
    ('GOLD',     'Dealer gold'),
    ('PLATINUM', 'Dealer platinum');

insert into gr_articol_pret (gr_articol_pret, den_gr_articol_pret) values
    ('PIESE',       'Piese de schimb'),
    ('ECHIPAMENT',  'Echipament motociclist'),
    ('ACCESORII',   'Accesorii'),
    ('LUBRIFIANTI', 'Uleiuri si lubrifianti'),
    ('MOTO',        'Motociclete'),
    ('ATV',         'ATV si UTV'),
    ('SCUTER',      'Scutere');

insert into grupa_articol (grupa_articol, den_grupa_articol) values
    ('PIESE MOTOR', 'Piese motor'),
    ('FRANE',       'Sistem de franare'),
    ('TRANSMISIE',  'Transmisie'),
    ('ANVELOPE',    'Anvelope si camere'),
    ('ELECTRICE',   'Piese electrice'),
    ('ECHIPAMENT',  'Echipament motociclist'),
    ('ACCESORII',   'Accesorii'),
    ('LUBRIFIANTI', 'Uleiuri si lubrifianti'),
    ('UNITATI',     'Vehicule'),
    ('SERVICII',    'Servicii');

insert into politica_pret_gr (politica_pret, gr_articol_pret, proc_discount) values
    ('STANDARD', 'PIESE', 10), ('STANDARD', 'ECHIPAMENT', 8),  ('STANDARD', 'ACCESORII', 12),
    ('STANDARD', 'LUBRIFIANTI', 5),
    ('GOLD',     'PIESE', 15), ('GOLD',     'ECHIPAMENT', 12), ('GOLD',     'ACCESORII', 17),
    ('GOLD',     'LUBRIFIANTI', 8),
    ('PLATINUM', 'PIESE', 20), ('PLATINUM', 'ECHIPAMENT', 16), ('PLATINUM', 'ACCESORII', 22),
    ('PLATINUM', 'LUBRIFIANTI', 12);

insert into e_scop_achizitie (scop_achizitie) values
    ('Uz personal'), ('Uz profesional'), ('Agrement'), ('Agricultura'), ('Silvicultura'),
    ('Inchiriere'), ('Flota firma');

-- Official rates of the last fourteen months, one per calendar day.
insert into curs_valutar (data_curs, moneda, curs)
select d::date, m.moneda,
       round((m.baza + m.amplitudine * sin(extract(julian from d) / m.perioada))::numeric, 4)::double precision
from generate_series(current_date - 430, current_date, interval '1 day') as d
cross join (values ('EUR', 4.97, 0.035, 41.0), ('USD', 4.58, 0.160, 57.0)) as m(moneda, baza, amplitudine, perioada);
