// The help of velmo-cli in Italian, line for line the English one (cli.cpp), for a run whose
// language is Italian.
#pragma once

namespace velmo::cli {

// Italian opening of the help. It holds one %d, so it is a printf-style format expecting one
// integer, the number of generated demo devices. The text ends after the --demo line, which leaves
// room for the server options (kServerUsageIt) and the rest (kUsageRestIt) to follow in that
// order. Any literal percent sign added here would have to be written as %% to keep the format
// valid.
inline constexpr const char* kUsageIt =
    R"(Uso: velmo-cli [OPZIONI] COMANDO [ARGOMENTI] [--then COMANDO [ARGOMENTI]]...

Backend (uno è obbligatorio):
  --demo                      usa il fornitore dimostrativo integrato (%d dispositivi generati)
)";

// Italian counterpart of kServerUsage, covering the same options in the same order. Its claims
// mirror the parsing and checks in server_backend.cpp: passwords come only from VELMO_PASSWORD or
// --password-file, and a published key is refused without --insecure. Its --insecure entry wraps
// onto one line more than the English. An option added to ParseServerOption needs a line in both
// texts. Unlike the first block, this text has no placeholders, so a percent sign in it would be
// printed as it stands.
inline constexpr const char* kServerUsageIt =
    R"(  --host H --port P           un server Domoticz (HTTP se manca --ssl)
  --user U                    accede come U (HTTP Basic, o con una sessione dove il server
                              rifiuta Basic su HTTP); la password si legge dalla variabile
                              d'ambiente VELMO_PASSWORD o da --password-file F
  --ssl                       usa HTTPS
  --cert-key sha256//CHIAVE   accetta esattamente questa chiave del server (un certificato
                              autofirmato), a qualunque nome sia intestato il certificato; il
                              comando fingerprint la mostra. La chiave del certificato che ogni
                              Domoticz installa è pubblica: rifiutata senza --insecure
  --insecure                  accetta qualunque certificato del server (anche di chi si mette
                              in mezzo)
  --backend ID                un backend Domoticz configurato nell'applicazione desktop, con
                              la password presa dall'archivio dei segreti dell'applicazione
)";

// Italian options, commands and exit statuses. It starts with a line break, so it begins on a
// fresh line after the server options. The fingerprint entry names the keys "pin_matches" and
// "published_key", which FingerprintDocument writes. Exit statuses 1 and 2 match kExitError and
// kExitUsage. Config show and config path are described as needing no backend, as RunConfigCommand
// is declared. The default timeout of 10 seconds and the watch interval of 5 are stated here only
// as help text. A changed default in the parsing code must be changed here too, and in the English
// help.
inline constexpr const char* kUsageRestIt = R"(
Opzioni:
  --timeout S                 scadenza di ogni comando in secondi (predefinita 10)
  --lang en|it                la lingua del "text" dei dispositivi e dei messaggi su di loro,
                              e come si leggono i numeri scritti ("19,5" in italiano); di
                              norma l'italiano dove lo è il locale (LC_ALL, LC_MESSAGES,
                              LANG), altrimenti l'inglese
  -h, --help                  mostra questo aiuto

Comandi (ognuno stampa un documento JSON):
  version                     la risposta di versione del server (solo server Domoticz), con
                              "login": come velmo ha effettuato l'accesso (none, basic, session)
  devices                     tutti i dispositivi, nell'ordine del fornitore; ognuno porta
                              "text", il suo stato come lo mostra la scheda, con le altre
                              letture e la batteria scarica ("7,4 °C · 🔋12 %")
  devices --cached            i dispositivi di un backend configurato (--backend) come li
                              ha visti per ultimi l'applicazione, letti dalla sua istantanea
                              senza chiedere al server: {"as_of": quando erano attuali,
                              "server", "devices"}; dev'essere l'unico comando
  favorites                   i dispositivi preferiti
  device ID                   un dispositivo
  category CAT                i dispositivi di una categoria: light, actuator, sensor,
                              climate, weather, energy, media, scene
  room STANZA                 i dispositivi di una stanza ("" per quelli senza stanza)
  type TIPO                   i dispositivi di un tipo (light, dimmer, sensor_temp, ...)
  command ID AZIONE [VALORE] [--pin PIN] [--passcode CODICE]
                              invia un comando (on, off, toggle, open, close, stop,
                              scene_on, scene_off, set_level, set_value, set_setpoint,
                              alarm_disarm, alarm_arm_home, alarm_arm_away) e stampa il
                              dispositivo dopo di esso. Il dispositivo è letto prima: un
                              comando che non può ricevere (accendere un sensore, spegnere
                              una scena, un livello a un interruttore) fallisce e non si
                              invia nulla. set_level vuole un numero intero 0-100 (un
                              selettore: il nome di uno dei suoi livelli), set_setpoint un
                              numero nell'intervallo del dispositivo, entrambi letti nella
                              lingua (--lang); --pin passa il PIN del pannello di sicurezza,
                              --passcode il codice di protezione che chiede un dispositivo
                              protetto
  command ID set_color '#rrggbb' [LUMINOSITÀ]
                              imposta colore e luminosità (0-100) di una lampada a colori
  favorite ID on|off          segna o toglie un preferito e stampa il dispositivo dopo
  history ID [LIMITE]         gli eventi recenti del dispositivo, dal più nuovo
  graph ID [PERIODO]          la storia del dispositivo come serie di un grafico; PERIODO è
                              day (predefinito), week, month o year
  energy                      il quadro dell'energia: "configured" (true quando le
                              impostazioni della dashboard energia del server nominano i
                              dispositivi, false quando velmo li ha scelti per tipo), poi
                              per parte (grid, solar, battery, gas, water) il dispositivo,
                              la potenza adesso (con "direction" della rete e della
                              batteria: import/export, charging/discharging) e le quantità
                              di oggi, ognuna {"value", "unit"}, e il consumo della casa
                              adesso e oggi, calcolato come prelievo - immissione + solare
                              + scarica - carica della batteria dove ogni parte è nota
  groups                      scene e gruppi
  vars                        variabili utente
  var ID                      una variabile utente
  var-set ID VALORE           cambia il valore di una variabile utente
  var-add NOME TIPO VALORE    aggiunge una variabile utente (TIPO 0-4: Integer, Float,
                              String, Date, Time)
  var-delete ID               elimina una variabile utente
  fingerprint                 il certificato che il server mostra su HTTPS (soggetto,
                              emittente, validità, la sua chiave come sha256//... per
                              --cert-key), senza giudicarlo; "pin_matches" dice se è la
                              chiave di --cert-key (o del backend configurato),
                              "published_key" se è la chiave che ogni Domoticz installa (la
                              sua chiave privata è pubblica); dev'essere l'unico comando
  watch [NUMERO] [--every S]  stampa ogni cambiamento come una riga JSON, finché interrotto (o
                              dopo NUMERO cambiamenti): quelli che il server invia sul suo
                              socket o, dove il socket è rifiutato, quelli letti ogni S
                              secondi (predefinito 5) chiedendo cosa è cambiato dall'ultima
                              risposta; una riga "connected" o "disconnected" dice come
                              ascolta ("listening": "push" o "lastupdate"); esce con 1 quando
                              il server non si può leggere o rifiuta l'accesso

Configurazione dell'applicazione desktop (nessun backend necessario):
  config show                 la configurazione come la carica l'applicazione, le password
                              mostrate come "***" quando impostate
  config path                 dove sono la configurazione, i segreti e le preferenze
                              ($VELMO_STORAGE_DIR, se impostata, sostituisce la cartella)

Concatena i comandi con --then per osservare i cambiamenti in un solo processo, es.
  velmo-cli --demo command l4 toggle --then device l4

Stato di uscita: 0 se riesce, 1 quando un comando fallisce, 2 per un errore d'uso.
)";

}  // namespace velmo::cli
