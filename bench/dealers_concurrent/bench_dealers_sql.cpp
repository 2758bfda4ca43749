// Prints one of the screens' own SQL constants, for the load test's pgbench scripts (run.sh):
//   bench_dealers_sql NAME
// Their named parameters (:pPartener, :data_crono, ...) are pgbench variables there, passed as
// bound values (pgbench -M extended).
#include "orders/frmcomenzi.h"
#include "statements/frmfactfurnizor.h"
#include "statements/frmrestdeplata.h"
#include "statements/frmrestdeplatacurent.h"
#include "warranties/frmarticolecugarantie.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    struct Named {
        const char* name;
        const char* sql;
    };
    const Named all[] = {
        {"orders", TfrmComenzi::kCmdSql},
        {"order_lines", TfrmComenzi::kCmdPozSql},
        {"save_line", TfrmComenzi::kImportPozLineSql},
        {"import_lines", TfrmComenzi::kImportPozSql},
        {"refresh", TfrmRestDePlataCurent::kRefreshSql},
        {"rest_curent_groups", TfrmRestDePlataCurent::kAggSql},
        {"rest_curent_documents", TfrmRestDePlataCurent::kDocSql},
        {"rest_curent_advances", TfrmRestDePlataCurent::kDocFinSql},
        {"rest_curent_age", TfrmRestDePlataCurent::kVechimeSql},
        {"facturi_si_plati", TfrmFactFurnizor::kFactFurnSql},
        {"rest_de_plata_la_data", TfrmRestDePlata::kRestPlataSql},
        {"articole_cu_garantie", TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql},
    };
    for (const Named& n : all)
        if (argc == 2 && std::strcmp(argv[1], n.name) == 0) {
            const size_t len = std::strlen(n.sql);
            std::fputs(n.sql, stdout);
            // pgbench ends a command at its semicolon
            std::fputs(len && n.sql[len - 1] == ';' ? "\n" : ";\n", stdout);
            return 0;
        }
    std::fprintf(stderr, "usage: bench_dealers_sql NAME\n");
    return 2;
}
