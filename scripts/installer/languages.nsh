; The installer's languages and its own messages in each of them. Setup shows
; the one that matches the user's interface language, English when none does
; (the first one inserted). Include this after the MUI page macros, with
; PRODUCT and VERSION defined; the texts are read as UTF-8 whatever the build
; machine's locale. One file per language in lang/, each setting every message
; that lang/English.nsh sets, with the same $-variables and defines.

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"

!include /CHARSET=UTF8 "${__FILEDIR__}/lang/English.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/German.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/French.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Spanish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Italian.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/PortugueseBR.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Polish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Russian.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Turkish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Japanese.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Korean.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/SimpChinese.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/TradChinese.nsh"
