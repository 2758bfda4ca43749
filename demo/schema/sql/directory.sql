-- Company directory database: where each company's ERP database lives.
-- psql variables: db_host, db_port, company_db, app_user.
set client_min_messages = warning;

create table m_firma (
    nume_firma varchar(200) primary key,   -- matched exactly as typed at login
    ip         text,                       -- the company database server
    port       integer,
    db_name    text,
    activ      boolean not null default true
);

insert into m_firma (nume_firma, ip, port, db_name, activ) values
    ('Talvora',            :'db_host', :db_port, :'company_db', true),
    ('Talvora Moto',       :'db_host', :db_port, :'company_db', true),
    ('Carpatia Import',    :'db_host', :db_port, :'company_db', false);

revoke all on m_firma from public;
grant select on m_firma to :"app_user";
