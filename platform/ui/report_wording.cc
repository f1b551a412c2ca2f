/*
 * Turns a Report into one line of text in the UI language. ReportWording hands the report to Visit
 * together with a short-lived Reports object, and the overload for the report's kind fills a
 * translated pattern from its fields. Bytes that name something in the tree go through Name, which
 * decodes them with the run's code pages; failures go through Errno, either bare by Why or with
 * operation and paths by Call. The code pages are the only state, so the wordings do not depend on
 * each other or on any order. Patterns with several values get them in a single arg() call, so a
 * '%1' inside a file name is never taken for a placeholder.
 */
#include "platform/ui/report_wording.h"

#include <QCoreApplication>
#include <QLocale>
#include <cerrno>
#include <string>
#include <string_view>

namespace rnmap {

// The dialogs' table of wordings: one overload for every kind of report,
// reading the kind's named fields. Its texts' translation context is
// "Reports". An object holds the run's code pages, so that each overload
// decodes the names it shows with them.
class Reports {
  // Gives the class a static tr() without making it a QObject. The macro ends in private:, so the
  // access specifier after it is needed.
  Q_DECLARE_TR_FUNCTIONS(Reports)

 public:
  // Neither page is copied: both must outlive the object. `written` may be null, `page` is
  // required.
  Reports(const CodePage& page, const CodePage* written) : page_(page), written_(written) {}

// Declares one overload for each kind in RNMAP_REPORT_KINDS. A definition below for a kind that is
// not in the list does not compile, and a listed kind without a definition fails to link once it
// is called, so a new kind needs both.
#define RNMAP_WORDING_OF(Kind) QString operator()(const report::Kind& r) const;
  RNMAP_REPORT_KINDS(RNMAP_WORDING_OF)
#undef RNMAP_WORDING_OF

  static QString Errno(int code);

 private:
  // The operation that failed ("rename"), in the UI language.
  static QString Operation(const std::string& op);
  // Why a call failed; empty when it did not.
  static QString Why(const rnmap::Status& st) { return st.ok() ? QString() : Errno(st.code()); }
  // A text that is no name of the tree (a code page's name, a library's
  // message): UTF-8 as it came.
  static QString Text(const std::string& s) { return QString::fromUtf8(s.c_str()); }
  // Uses the default QLocale, so digits are grouped as the application's locale asks: 39491
  // becomes "39,491" in Japanese. It returns a QString because the arg() that takes several values
  // at once accepts only strings.
  static QString Count(uint64_t n) { return QLocale().toString(static_cast<qulonglong>(n)); }
  // Permission bits only, in octal and padded to four digits: 040755 loses its file type bits and
  // becomes "0755".
  static QString Mode(uint64_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
  }
  static QString InTheWay(const std::string& kind, uint64_t links);
  static QString Clash(ClashWith with);

  // Both decoders return UTF-8, which fromStdString expects. With a second page the mixed decoder
  // gets both pages, since one path may then hold parts written in either.
  QString Name(std::string_view bytes) const {
    return QString::fromStdString(written_ != nullptr
                                      ? DecodeMixedForDisplay(bytes, page_, *written_)
                                      : DecodeForDisplay(bytes, page_));
  }
  // "from -> to", or the one name when there is no second.
  QString Pair(const std::string& from, const std::string& to) const {
    // The result goes into a pattern as one value, so the same pattern serves reports with one
    // name and with two.
    return to.empty() ? Name(from) : Name(from) + QStringLiteral(" -> ") + Name(to);
  }
  // The call that failed, the names it was given, and why.
  QString Call(const rnmap::Status& st) const;
  // A record's line that is not used: the record, then the line's two names.
  template <typename LineKind>
  QString Line(const char* text, const LineKind& r) const {
    // `text` comes in marked with QT_TR_NOOP, which lets lupdate find the literal at the caller
    // while the lookup happens here. LineKind may be any report with record, old_name and
    // new_name; the patterns take them as %1, %2 and %3 in that order.
    return tr(text).arg(Name(r.record), Name(r.old_name), Name(r.new_name));
  }
  // Shared by the kinds that differ only in their cause, which the status already tells.
  QString RenameNotDone(const rnmap::Status& st) const {
    return tr("名前を変えていません: %1").arg(Call(st));
  }
  // A source or destination of a copy that cannot be looked at.
  QString Unseen(const std::string& place, const rnmap::Status& st) const {
    return tr("%1: 見ることができません: %2").arg(Name(place), Why(st));
  }

  // A reference, so a Reports object must not outlive the call that was given the page.
  const CodePage& page_;
  // Null when the run has just one code page; Name tests it on each use.
  const CodePage* written_;
};

// Lets other code word an errno without a Report or a code page; Errno is static and needs
// neither.
QString ErrnoWording(int code) { return Reports::Errno(code); }

// The temporary lives until the whole expression ends, so the references it holds stay good for
// all of Visit.
QString ReportWording(const Report& report, const CodePage& page, const CodePage* written) {
  return Visit(report, Reports(page, written));
}

// Takes the errno value itself. It does not treat 0 as success: that would read as error number 0,
// which is why Why tests ok() first.
QString Reports::Errno(int code) {
  switch (code) {
    case ENOENT:
      return tr("存在しません");
    case EEXIST:
      return tr("同じ名前が既にあります");
    case EACCES:
      return tr("アクセスが拒否されました");
    case EPERM:
      return tr("操作が許可されていません");
    case ENOTDIR:
      return tr("ディレクトリではありません");
    case EISDIR:
      return tr("ディレクトリです");
    // Worded as a link met on the way, not as too many links, because links are not followed here
    // and opening one with O_NOFOLLOW also gives ELOOP.
    case ELOOP:
      return tr("途中にシンボリックリンクがあります (リンクはたどりません)");
    // Worded as a path that leaves the record's directory, the sense EXDEV has for openat2 with
    // RESOLVE_BENEATH, and not as a move between two file systems.
    case EXDEV:
      return tr("情報ファイルのディレクトリの外に出てしまいます");
    case ENOSPC:
      return tr("ディスクの空きがありません");
    case EROFS:
      return tr("読み取り専用のファイルシステムです");
    case EBUSY:
      return tr("使用中です");
    // Worded as a lock held by another run. On Linux EAGAIN has the same value, so a separate case
    // for it would not compile.
    case EWOULDBLOCK:
      return tr("他の実行が使用中です");
    case ENAMETOOLONG:
      return tr("名前が長すぎます");
    case EIO:
      return tr("入出力エラー");
    case EINVAL:
      return tr("無効な引数です");
    case ENOMEM:
      return tr("メモリが足りません");
    // An unlisted code keeps its number, so the message can still be looked up.
    default:
      return tr("エラー番号 %1").arg(code);
  }
}

// Looks the verb up in a fixed table by exact match: "rename" gives 名前の変更, and both "sync" and
// "fsync" give the same words.
QString Reports::Operation(const std::string& op) {
  // The file systems' short verbs; one the wording does not know yet is
  // shown as it is rather than lost.
  static const struct {
    const char* op;
    // The untranslated source text. QT_TR_NOOP only marks it for lupdate; translating here would
    // freeze the language that was installed when the table was first built.
    const char* text;
  } kOperations[] = {
      {"open", QT_TR_NOOP("オープン")},
      {"read", QT_TR_NOOP("読み込み")},
      {"write", QT_TR_NOOP("書き込み")},
      {"create", QT_TR_NOOP("作成")},
      {"remove", QT_TR_NOOP("削除")},
      {"rename", QT_TR_NOOP("名前の変更")},
      {"stat", QT_TR_NOOP("情報の取得")},
      {"mkdir", QT_TR_NOOP("ディレクトリの作成")},
      {"opendir", QT_TR_NOOP("ディレクトリのオープン")},
      {"readdir", QT_TR_NOOP("ディレクトリの読み込み")},
      {"readlink", QT_TR_NOOP("リンク先の読み込み")},
      {"symlink", QT_TR_NOOP("シンボリックリンクの作成")},
      {"link", QT_TR_NOOP("ハードリンクの作成")},
      {"lock", QT_TR_NOOP("ロック")},
      {"chmod", QT_TR_NOOP("アクセス権の変更")},
      {"utime", QT_TR_NOOP("時刻の設定")},
      {"truncate", QT_TR_NOOP("切り詰め")},
      {"close", QT_TR_NOOP("クローズ")},
      {"add", QT_TR_NOOP("イメージへの追加")},
      {"sync", QT_TR_NOOP("ディスクへの書き出し")},
      {"fsync", QT_TR_NOOP("ディスクへの書き出し")},
      {"find a state directory", QT_TR_NOOP("状態ディレクトリの検索")},
  };
  for (const auto& o : kOperations) {
    // Translated on each call, so the language installed at that moment counts.
    if (op == o.op) return tr(o.text);
  }
  return QString::fromStdString(op);
}

// Builds "operation 'path' -> 'path2': reason" and leaves out whichever path is empty. A rename of
// a to b refused with EACCES reads: 名前の変更 'a' -> 'b': アクセスが拒否されました. It is meant for a failed
// status: unlike Why it does not test ok().
QString Reports::Call(const rnmap::Status& st) const {
  QString s = Operation(st.op());
  if (!st.path().empty()) {
    s += QStringLiteral(" '") + Name(st.path()) + QStringLiteral("'");
  }
  if (!st.path2().empty()) {
    s += QStringLiteral(" -> '") + Name(st.path2()) + QStringLiteral("'");
  }
  return s + QStringLiteral(": ") + Errno(st.code());
}

// What stands where the record is to be made: `kind` is the object's type
// letter (as `ls -l` shows it), `links` a file's count of hard links.
QString Reports::InTheWay(const std::string& kind, uint64_t links) {
  // Only the first letter counts. An empty kind becomes '?', which no case takes, so it ends in
  // the wording for an unknown type.
  switch (kind.empty() ? '?' : kind[0]) {
    case 'f':
      // More than one link means the file has another name somewhere, so the user is told only to
      // move it. The advice to restore and delete the record is kept for a file with a single
      // name.
      if (links > 1) {
        return tr("ハードリンクが %1 個あるファイルです (別の名前がツリーの外にあるかもしれません)。"
                  "移動してください")
            .arg(links);
      }
      return tr(
          "ファイルです (前の置き換えの情報ファイルか、他の人のファイル)。前の置き換えの情報ファイルなら"
          "「復元」で情報ファイルを削除して復元し、そうでなければ移動してください");
    case 'd':
      return tr("ディレクトリです。移動してください");
    case 'l':
      return tr("シンボリックリンクです。移動してください");
    case 'p':
      return tr("FIFO (名前付きパイプ) です。移動してください");
    case 'c':
      return tr("キャラクタデバイスです。移動してください");
    case 'b':
      return tr("ブロックデバイスです。移動してください");
    case 's':
      return tr("ソケットです。移動してください");
    default:
      return tr("種類の分からないものです。移動してください");
  }
}

// Returns the tail of a sentence, beginning with the particle は, to stand right after a quoted
// name. A translation has to fit the patterns of NameClashReplaced and NameClashNotEntered, which
// put it in as %2.
QString Reports::Clash(ClashWith with) {
  switch (with) {
    case kClashRecordName:
      return tr("は情報ファイルと同じ名前です");
    case kClashRecordNameDir:
      return tr("は情報ファイルと同じ名前のディレクトリです");
    case kClashRecordNameCase:
      return tr("は情報ファイルの名前と大文字小文字だけが違います");
    // Leaves the switch for the return below it. There is no default, so the compiler can warn
    // about a new enumerator, and the function still returns a text for a value outside the enum.
    case kClashEarlierName:
      break;
  }
  return tr("は前の名前と大文字小文字だけが違います");
}

// -- The table ---------------------------------------------------------------

QString Reports::operator()(const report::RecordTwoCandidates& r) const {
  // '%1' is the directory, and both candidates are shown because the choice between them is left
  // to the user.
  return tr("%1: 情報ファイルの候補が 2 つあります ('%2' と '%3')。ここは復元しません")
      .arg(Name(r.directory), Name(r.first), Name(r.second));
}

QString Reports::operator()(const report::RecordLineNoTab& r) const {
  return tr("%1: %2 行目にタブがありません。飛ばします").arg(Name(r.record), Count(r.line));
}

QString Reports::operator()(const report::RecordTrailingText& r) const {
  return tr("%1: 最後の改行の後に文字があります (CR も LF もなし)。飛ばします").arg(Name(r.record));
}

QString Reports::operator()(const report::RecordEmptyLines& r) const {
  return tr("%1: 空の行 %2 行を飛ばしました").arg(Name(r.record), Count(r.count));
}

QString Reports::operator()(const report::ReplacementRunningTop& r) const {
  // Stops the whole restore: nothing has been changed yet. RecordHeldByReplacement is the milder
  // case, where one record is passed over and kept.
  return tr("%1 で置換が実行中です。何も復元していません。置換が終わってから復元してください")
      .arg(Name(r.directory));
}

QString Reports::operator()(const report::RecordHeldByReplacement& r) const {
  return tr("%1: %2 で置換が実行中です。ここは復元せず、情報ファイルは残します")
      .arg(Name(r.record), Name(r.held_at));
}

QString Reports::operator()(const report::RecordNotRegular& r) const {
  return tr("%1: 通常のファイルではありません (FIFO、デバイス、ソケット)。読みません")
      .arg(Name(r.record));
}

QString Reports::operator()(const report::RecordIsLink& r) const {
  return tr("%1: シンボリックリンクです (リンクはたどりません)。読みません").arg(Name(r.record));
}

QString Reports::operator()(const report::RecordIsDirectory& r) const {
  return tr("%1: ディレクトリです。読みません").arg(Name(r.record));
}

QString Reports::operator()(const report::RecordTooLarge& r) const {
  // The limit stands in the text and is not a field of the report, so a changed limit needs a
  // changed text and new translations.
  return tr("%1: 情報ファイルとして大きすぎます (1 GiB 超)。読みません").arg(Name(r.record));
}

QString Reports::operator()(const report::UnseenRecordedAtTop& r) const {
  // A notice more than a failure: the names below are covered by the record at the top, so the
  // text says that nothing is missed. UnlistedHarmless says the same of a directory that cannot be
  // listed.
  return tr("%1: 中を見られません (%2)。名前は最上位の情報ファイルにあり、漏れはありません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::RecordNotRead& r) const {
  return tr("%1: 情報ファイルを読めません: %2").arg(Name(r.record), Why(r.status));
}

QString Reports::operator()(const report::RecordKept& r) const {
  // The record stays because its unrestored lines are the only way back to those old names.
  return tr("%1: %2 行を復元できなかったため、情報ファイルを残します")
      .arg(Name(r.record), Count(r.lines_left));
}

QString Reports::operator()(const report::RecordDeleteNoWrite& r) const {
  return tr("%1: 情報ファイルを削除できません。ディレクトリに書き込み許可を与えられません: %2")
      .arg(Name(r.record), Why(r.status));
}

QString Reports::operator()(const report::RecordDeleteChanged& r) const {
  // Deleting goes by name, and the name now stands for another file than the one that was read, so
  // that file is left alone.
  return tr("%1: 情報ファイルを削除できません。読んだ後で別のファイルになっています。残します")
      .arg(Name(r.record));
}

QString Reports::operator()(const report::RecordDeleteHeld& r) const {
  return tr("%1: 情報ファイルを削除できません。%2 で置換が実行中です。残します")
      .arg(Name(r.record), Name(r.held_at));
}

QString Reports::operator()(const report::RecordDeleteFailed& r) const {
  return tr("%1: 情報ファイルを削除できません: %2").arg(Name(r.record), Why(r.status));
}

QString Reports::operator()(const report::LineNamesRecord& r) const {
  // The arrow runs from the new name to the old one: %2 is old_name and %3 is new_name, as Line
  // passes them.
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は情報ファイルを指しています。飛ばします"), r);
}

QString Reports::operator()(const report::LineEmptyName& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: 名前が空です"), r);
}

QString Reports::operator()(const report::LineNulByte& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: 名前に NUL があります"), r);
}

QString Reports::operator()(const report::LineAbsoluteName& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: 絶対パスです"), r);
}

QString Reports::operator()(const report::LineEmptyComponent& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: パスに空の要素があります"), r);
}

QString Reports::operator()(const report::LineDotComponent& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: パスに '.' があります"), r);
}

QString Reports::operator()(const report::LineDotDotComponent& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: パスに '..' があります"), r);
}

QString Reports::operator()(const report::LineTwoDirectories& r) const {
  // A record line may rename within one directory only. LineMovesEntry covers the related case
  // where it is the old name that would carry the entry elsewhere.
  return Line(
      QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: 新旧の名前が別のディレクトリにあります"), r);
}

QString Reports::operator()(const report::LineMovesEntry& r) const {
  return Line(QT_TR_NOOP("%1: 記録 '%2' <- '%3' は使えません: "
                         "古い名前では別のディレクトリに移ってしまいます"),
              r);
}

QString Reports::operator()(const report::CannotList& r) const {
  return tr("%1: 一覧を読めません: %2").arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::EntryAmbiguous& r) const {
  // Either candidate could be the entry meant, so nothing is renamed rather than guessed.
  return tr("%1: '%2' と '%3' のどちらか決められません。名前を変えていません")
      .arg(Name(r.entry), Name(r.first), Name(r.second));
}

QString Reports::operator()(const report::RecordDirMissing& r) const {
  return tr("%1: 記録のディレクトリがありません。復元していません").arg(Name(r.directory));
}

QString Reports::operator()(const report::RecordDirAmbiguous& r) const {
  return tr("%1: 記録のディレクトリが '%2' と '%3' のどちらか決められません。復元していません")
      .arg(Name(r.directory), Name(r.first), Name(r.second));
}

QString Reports::operator()(const report::OldNameTaken& r) const {
  // An existing entry is never overwritten by a restore: the new name stays. ConvertedNameTaken
  // says the same for an old name that was converted first.
  return tr("%1: 元の名前が既に使われています。新しい名前のままです").arg(Pair(r.from, r.to));
}

QString Reports::operator()(const report::ConvertedNameTaken& r) const {
  return tr("%1: 変換した元の名前が既に使われています。新しい名前のままです")
      .arg(Pair(r.from, r.to));
}

QString Reports::operator()(const report::RenameNoWrite& r) const {
  return tr("%1: ディレクトリに書き込み許可を与えられません: %2")
      .arg(Pair(r.from, r.to), Why(r.status));
}

QString Reports::operator()(const report::RenameBackFailed& r) const {
  return tr("%1: 名前を戻せません: %2").arg(Pair(r.from, r.to), Why(r.status));
}

QString Reports::operator()(const report::NeitherName& r) const {
  return tr("%1: ありません。元の名前 '%2' もありません。復元していません")
      .arg(Name(r.entry), Name(r.old_name));
}

QString Reports::operator()(const report::OldNameNotConverted& r) const {
  // The page's name goes through Text and not Name: it is no name of the tree, and decoding it
  // with the run's page could garble it.
  return tr("%1: 元の名前 '%2' はコードページ %3 "
            "の名前ではありません。そのままのバイトで復元しました")
      .arg(Name(r.record), Name(r.old_name), Text(r.page));
}

QString Reports::operator()(const report::ModeNotSetBack& r) const {
  // The mode to be restored is shown in octal, so the user can set it by hand with chmod.
  return tr("%1: 属性を %2 に戻せません: %3").arg(Name(r.directory), Mode(r.mode), Why(r.status));
}

QString Reports::operator()(const report::JournalModeNotSetBack& r) const {
  return tr("%1: 中断された実行が変えた属性を %2 に戻せません: %3")
      .arg(Name(r.directory), Mode(r.mode), Why(r.status));
}

QString Reports::operator()(const report::JournalFailed& r) const {
  // The path comes from the status itself, as the report has no separate field for the journal.
  // The text also warns of what a kill at this point leaves behind: directories that stay
  // writable.
  return tr("変えた属性の記録を残せません (%1: "
            "%2)。いま強制終了されると書き込み可能なディレクトリが残ることがあります")
      .arg(Name(r.status.path()), Why(r.status));
}

QString Reports::operator()(const report::UnlistedHarmless& r) const {
  return tr("%1: 一覧を読めません (%2)。名前は最上位の情報ファイルにあり、漏れはありません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::UnlistedPassedOver& r) const {
  return tr("%1: 一覧を読めません: %2。飛ばします").arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::TooDeepNoRecord& r) const {
  // The same depth limit as in TooDeepNotRestored, but harmless, since no record lies below; the
  // two kinds exist to tell these outcomes apart.
  return tr("%1: %2 階層より深いため入りません。下に情報ファイルはありません")
      .arg(Name(r.directory), Count(r.levels));
}

QString Reports::operator()(const report::TooDeepNotRestored& r) const {
  return tr("%1: %2 階層より深いため入りません。復元していません")
      .arg(Name(r.directory), Count(r.levels));
}

QString Reports::operator()(const report::ListingBrokeOff& r) const {
  return tr("%1: 一覧の途中で読めなくなりました: %2。残りは飛ばします")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::NoRecord& r) const {
  return tr("%1 に ___RNMAP.INF がありません").arg(Name(r.directory));
}

QString Reports::operator()(const report::RecordsBelow& r) const {
  // The text quotes an option by its label, so a translation must use that option's label in its
  // own language.
  return tr("%1 に ___RNMAP.INF がありません。下のディレクトリに %2 "
            "個あります。「下位ディレクトリも処理する」を選んでください")
      .arg(Name(r.directory), Count(r.count));
}

QString Reports::operator()(const report::JournalNotOwn& r) const {
  return tr("%1: 自分のものでないか、他のユーザーが変更できます。変えた属性の記録として使いません")
      .arg(Name(r.journal));
}

QString Reports::operator()(const report::SearchStopped& r) const {
  // `what` is a message and not a name, hence Text.
  return tr("'%1' で検索を中止しました: %2").arg(Name(r.directory), Text(r.what));
}

QString Reports::operator()(const report::ScanCannotList& r) const {
  return tr("'%1' の一覧を読めません: %2。中は何も処理していません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::ScanListingBrokeOff& r) const {
  return tr("'%1' の一覧の途中で読めなくなりました: %2。残りは処理していません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::ScanTooDeep& r) const {
  return tr("'%1' は対象ディレクトリから %2 階層下にあります。入らず、中は何も処理していません")
      .arg(Name(r.directory), Count(r.level));
}

QString Reports::operator()(const report::NameClashReplaced& r) const {
  // Clash supplies the predicate, so the line reads: 'name' は情報ファイルと同じ名前です。置き換えます.
  return tr("'%1' %2。置き換えます").arg(Name(r.entry), Clash(r.with));
}

QString Reports::operator()(const report::NameClashNotEntered& r) const {
  return tr("'%1' %2。下位ディレクトリを処理しないため、置き換えていません")
      .arg(Name(r.directory), Clash(r.with));
}

QString Reports::operator()(const report::IsoDirDot& r) const {
  return tr("'%1': ISO 9660 のディレクトリ名にはピリオドを使えませんが、'%2' のままです")
      .arg(Name(r.directory), Name(r.kept_name));
}

QString Reports::operator()(const report::IsoTooDeep& r) const {
  // The level counts from the target, which is itself the root of the image. A directory 7 below
  // it is on level 8 and still fits; one 8 below is on level 9 and is too deep.
  return tr("'%1' は対象ディレクトリから %2 階層下にあります。ISO 9660 には深すぎ "
            "(ルートを含めて 8 階層まで)、中のものはイメージに入りません")
      .arg(Name(r.directory), Count(r.level));
}

QString Reports::operator()(const report::NameUnrecordable& r) const {
  // Tab separates the two names of a record line and CR or LF ends it, so none of them can be part
  // of a name. A '\\' is read back as a directory separator, which could yield an empty, '.' or
  // '..' part, and the restore refuses those.
  return tr("'%1' の名前は記録の行に書けません (タブ、CR、LF、または空・'.'・'..' "
            "のディレクトリと読める '\\')。置き換えていません")
      .arg(Name(r.entry));
}

QString Reports::operator()(const report::BelowUnrecordable& r) const {
  return tr("'%1' は、名前を記録に書けないディレクトリの下にあります。そのままにします")
      .arg(Name(r.entry));
}

QString Reports::operator()(const report::NoNumberLeft& r) const {
  // The numbering has five digits and starts at 1, so one directory offers 99,999 such names.
  return tr("'%1' には新しい名前が要りますが、このディレクトリでは ___00001 から "
            "___99999 までがすべて使われています。そのままにします")
      .arg(Name(r.entry));
}

QString Reports::operator()(const report::NameFitsNoPage& r) const {
  // %2 stands twice in the pattern; arg() puts the one value into both places.
  return tr("'%1' は文字コード %2 の名前ではありません (ほかの名前は %2 です)")
      .arg(Name(r.entry), Text(r.page));
}

QString Reports::operator()(const report::NoPageFitsAllNames& r) const {
  return tr("すべての名前に合う文字コードがありません (%1 の名前ではないもの %2 件)。"
            "何も置き換えません。その名前を変えるか、文字コードを選んでください")
      .arg(Text(r.page), Count(r.count));
}

QString Reports::operator()(const report::RecordPlaceUnseen& r) const {
  return tr("情報ファイルの場所を調べられません (%1)。置き換えを始めていません")
      .arg(Call(r.status));
}

QString Reports::operator()(const report::RecordPlaceTaken& r) const {
  // InTheWay turns the type letter and the link count into advice, so the user learns what to do
  // with the object and not only that it is there.
  return tr("'%1' が、この置き換えで作る情報ファイルの場所にあります: %2。"
            "情報ファイルは上書きしません。置き換えを始めていません")
      .arg(Name(r.place), InTheWay(r.kind, r.links));
}

QString Reports::operator()(const report::RecordAppeared& r) const {
  return tr("'%1' が検索の後に現れました。このツリーの別の置き換えが実行中か、"
            "誰かが置きました。置き換えを始めていません")
      .arg(Name(r.place));
}

QString Reports::operator()(const report::RecordBelow& r) const {
  // With several records only the first is named, along with the total; a count of 1 or less takes
  // the wording without a number.
  if (r.count > 1) {
    return tr("'%1' は前の置き換えの情報ファイルです (%2 個のうちの 1 つ)。"
              "サブディレクトリも置き換えるときは、下にある情報ファイルも"
              "一番上のものと同じく妨げになります。置き換えを始めていません")
        .arg(Name(r.first), Count(r.count));
  }
  return tr("'%1' は前の置き換えの情報ファイルです。"
            "サブディレクトリも置き換えるときは、下にある情報ファイルも"
            "一番上のものと同じく妨げになります。置き換えを始めていません")
      .arg(Name(r.first));
}

QString Reports::operator()(const report::RecordNotCreated& r) const {
  // At the target no record means no run, so nothing at all is renamed. Further down only the
  // named directory is left out, so the second pattern needs its name as %2.
  return r.at_target
             ? tr("情報ファイルを作れません (%1)。何も名前を変えていません").arg(Call(r.status))
             : tr("情報ファイルを作れません (%1)。'%2' の中は名前を変えず記録もしていません")
                   .arg(Call(r.status), Name(r.directory));
}

QString Reports::operator()(const report::EmptyRecordStays& r) const {
  // An empty record holds nothing to restore, yet it would block the next replacement, so the user
  // is asked to delete it.
  return tr("空の情報ファイル '%1' を削除できません (%2)。何も記録していないので、"
            "次の置き換えの前に削除してください")
      .arg(Name(r.record), Call(r.status));
}

QString Reports::operator()(const report::RecordSyncFailed& r) const {
  // A line must reach the disk before its rename is made, or a crash could leave a new name with
  // no way back. That is why the rename of the last line is not done.
  return tr("情報ファイル '%1' をメディアに書き込めません (%2)。最後の行の名前の変更はしていません。"
            "置き換えを中止しました")
      .arg(Name(r.record), Call(r.status));
}

QString Reports::operator()(const report::RecordCloseFailed& r) const {
  return tr("情報ファイルを閉じられません (%1)。行が欠けているかもしれません").arg(Call(r.status));
}

QString Reports::operator()(const report::RecordWriteFailed& r) const {
  // A nonzero value is the errno from trying to take the unfinished line back out of the record.
  // Only then does the text warn of a partial line at the end.
  if (r.take_back_errno != 0) {
    return tr("情報ファイルに書けません (%1)。'%2' の名前を変えず、置き換えを中止しました。"
              "情報ファイルの最後に行の一部が残っているかもしれません (%3)")
        .arg(Call(r.status), Name(r.entry), Errno(static_cast<int>(r.take_back_errno)));
  }
  return tr("情報ファイルに書けません (%1)。'%2' の名前を変えず、置き換えを中止しました")
      .arg(Call(r.status), Name(r.entry));
}

QString Reports::operator()(const report::PlanUnbalanced& r) const {
  return tr("計画が、入っていない '%1' から出ようとしています").arg(Name(r.entry));
}

QString Reports::operator()(const report::PlanTooDeep& r) const {
  // Placeholders are numbered by argument and not by their place in the sentence, so %2 may come
  // first and a translation is free to reorder them.
  return tr("計画が '%2' で %1 階層より深くなっています").arg(Count(r.levels), Name(r.entry));
}

QString Reports::operator()(const report::DirChanged& r) const {
  return tr("名前を変えていません (%1)。実行中にディレクトリが変わりました").arg(Call(r.status));
}

// The status carries both names and the reason, so this kind and RenameFailed share one wording.
QString Reports::operator()(const report::NewNameTaken& r) const { return RenameNotDone(r.status); }

QString Reports::operator()(const report::RenameFailed& r) const { return RenameNotDone(r.status); }

QString Reports::operator()(const report::RenameLineStays& r) const {
  // The rename did not happen but its record line is still there. A restore would act on that
  // line, so the user is told to remove the last one first.
  return tr("名前を変えていません (%1)。その記録の行を取り消せませんでした (%3)。"
            "復元の前に '%2' の最後の行を消してください。置き換えを中止しました")
      .arg(Call(r.status), Name(r.record), Errno(static_cast<int>(r.take_back_errno)));
}

QString Reports::operator()(const report::DirRenameLineStays& r) const {
  // Here the stray line is found by its old name, since the text does not say that it is the last
  // one.
  return tr("名前を変えていません (%1)。記録の行は別のものを指しています。"
            "復元の前に '%3' から '%2' の行を消してください")
      .arg(Call(r.status), Name(r.old_name), Name(r.record));
}

QString Reports::operator()(const report::CopySourceUnseen& r) const {
  // Source and destination share a wording; the path shown tells which was meant.
  return Unseen(r.source, r.status);
}

QString Reports::operator()(const report::CopyDestUnseen& r) const {
  return Unseen(r.dest, r.status);
}

QString Reports::operator()(const report::CopySourceNotTree& r) const {
  return tr("%1: ディレクトリでもイメージファイルでもありません").arg(Name(r.source));
}

QString Reports::operator()(const report::CopyImageUnreadable& r) const {
  return tr("%1: 読み取れる ISO 9660 イメージではありません: %2").arg(Name(r.image), Text(r.why));
}

QString Reports::operator()(const report::CopyDestNotDirectory& r) const {
  return tr("%1: ディレクトリではないものが既にあります").arg(Name(r.dest));
}

QString Reports::operator()(const report::CopyDestNotEmpty& r) const {
  return tr("%1: 空ではありません。コピー先は空のディレクトリか、まだないディレクトリにしてください")
      .arg(Name(r.dest));
}

QString Reports::operator()(const report::CopyDestWithinSource& r) const {
  // A copy written inside its own source would change the source and could meet itself while being
  // listed, so it is refused.
  return tr("%1: コピー元の中にあります。コピー元には書き込みません").arg(Name(r.dest));
}

QString Reports::operator()(const report::CopyDestNotMade& r) const {
  return tr("%1: 作成できません: %2").arg(Name(r.dest), Why(r.status));
}

QString Reports::operator()(const report::CopyImageNameRefused& r) const {
  return tr("イメージの中の '%1' はここでは名前にできません。コピーしません").arg(Name(r.name));
}

QString Reports::operator()(const report::CopyListingBrokeOff& r) const {
  return tr("%1: 一覧が途中で切れました: %2。残りはコピーしていません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::CopyCannotList& r) const {
  return tr("%1: 一覧を読めません: %2。中身はコピーしていません")
      .arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::CopySourceEntryUnseen& r) const {
  return tr("%1: %2。コピーしていません").arg(Name(r.entry), Why(r.status));
}

QString Reports::operator()(const report::CopyEntryNotCopied& r) const {
  return tr("%1: コピーできません: %2").arg(Name(r.entry), Why(r.status));
}

QString Reports::operator()(const report::CopyPartLeft& r) const {
  return tr("%1: 途中まで書いた部分を削除できません: %2。コピーではありませんが残ります")
      .arg(Name(r.file), Why(r.status));
}

QString Reports::operator()(const report::CopyDirNotMade& r) const {
  return tr("%1: 入れるディレクトリを作成できません: %2").arg(Name(r.entry), Why(r.status));
}

QString Reports::operator()(const report::CopyNotFileDirLink& r) const {
  return tr("%1: ファイルでもディレクトリでもリンクでもありません。コピーしていません")
      .arg(Name(r.entry));
}

QString Reports::operator()(const report::CopyBrokeOff& r) const {
  // Breaking off comes before the restore step, so the copy still has its new names, and the
  // records left in it can restore them later.
  return tr("コピーを中止しました: %1。復元はしていません。コピーには情報ファイルが残っています")
      .arg(Call(r.status));
}

QString Reports::operator()(const report::CopyImageBrokeOff& r) const {
  return tr("%1: %2。コピーを中止しました。復元はしていません。コピーには情報ファイルが残っています")
      .arg(Name(r.image), Text(r.why));
}

QString Reports::operator()(const report::FinishCannotList& r) const {
  return tr("%1: 一覧を読めません: %2").arg(Name(r.directory), Why(r.status));
}

QString Reports::operator()(const report::FinishTimeNotSet& r) const {
  return tr("%1: 時刻を設定できません: %2").arg(Name(r.entry), Why(r.status));
}

QString Reports::operator()(const report::FinishNameNotOfPage& r) const {
  return tr("%1: コードページ %2 の名前ではありません。そのままにします")
      .arg(Name(r.entry), Text(r.page));
}

QString Reports::operator()(const report::FinishNameAmbiguous& r) const {
  // The bytes are valid in both code pages, so nothing shows which one they were written in;
  // converting from the wrong page would spoil the name.
  return tr("%1: コードページ %2 の名前としても %3 の名前としても読めます。どちらで書かれたか分からないので、そのままにします")
      .arg(Name(r.entry), Text(r.read_page), Text(r.asked_page));
}

QString Reports::operator()(const report::FinishConvertedNameTaken& r) const {
  return tr("%1 -> %2: 変換した名前が既にあります。そのままにします")
      .arg(Name(r.entry), Name(r.converted));
}

QString Reports::operator()(const report::FinishRenameFailed& r) const {
  return tr("%1 -> %2: %3。そのままにします").arg(Name(r.entry), Name(r.converted), Why(r.status));
}

QString Reports::operator()(const report::CopyDestMetInSource& r) const {
  return tr("%1: コピー先そのものがコピー元の中に見えます。コピーしていません")
      .arg(Name(r.directory));
}

QString Reports::operator()(const report::CopyLoopPassed& r) const {
  return tr("%1: コピー中のディレクトリそのものです。もう一度はコピーしていません")
      .arg(Name(r.directory));
}

QString Reports::operator()(const report::CopyTooDeep& r) const {
  return tr("%1: %2 階層より深いところにあります。コピーしていません")
      .arg(Name(r.directory), Count(r.levels));
}

QString Reports::operator()(const report::CopyLogNotWritten& r) const {
  return tr("%1: コピーの記録ファイル: %2").arg(Name(r.log), Why(r.status));
}

QString Reports::operator()(const report::CopyImageEntryTwice& r) const {
  return tr("イメージの中の '%1' は同じ名前の二つ目の項目です。一つ目をコピーし、これはコピーしません")
      .arg(Name(r.name));
}

QString Reports::operator()(const report::CopyImageUnderFile& r) const {
  return tr("イメージの中の '%1' はイメージのファイルの下にあります。コピーしません")
      .arg(Name(r.name));
}

QString Reports::operator()(const report::CopyImageLinkToNothing& r) const {
  return tr("イメージの中の '%1' はコピーしない項目へのハードリンクです。コピーしません")
      .arg(Name(r.name));
}

QString Reports::operator()(const report::CopyImageEntryUnreadable& r) const {
  // An entry without a name gets a pattern of its own, as '%2' would otherwise be an empty pair of
  // quotes. `why` goes through Name here, so its bytes are decoded with the run's code pages.
  return r.name.empty() ? tr("%1: イメージの項目を読み飛ばしました (%2)。コピーしません")
                              .arg(Name(r.image), Name(r.why))
                        : tr("%1: イメージの項目 '%2' を読み飛ばしました (%3)。コピーしません")
                              .arg(Name(r.image), Name(r.name), Name(r.why));
}

QString Reports::operator()(const report::ToSourceNotDirectory& r) const {
  return tr("%1: ディレクトリではありません").arg(Name(r.source));
}

QString Reports::operator()(const report::ToImageExists& r) const {
  return tr("%1: 既にあります。イメージは新しいファイルにだけ書きます").arg(Name(r.image));
}

QString Reports::operator()(const report::ToImageNeedsIsoRule& r) const {
  return tr("%1: イメージには「ISO9660に適合しない場合」だけが使えます。名前は ISO 9660 "
            "レベル 1 の名前でなければなりません")
      .arg(Name(r.image));
}

QString Reports::operator()(const report::ToVolumeInvalid& r) const {
  // The allowed set is spelled out in the text, so it has to change together with the check that
  // raises this report.
  return tr("'%1' はボリューム名にできません (A-Z、0-9、'_' を 1 から 32 文字)")
      .arg(Name(r.volume));
}

QString Reports::operator()(const report::ToCopyStopped& r) const {
  return tr("%1: コピーを中止しました: %2。コピーした分は残ります。コピー元は変わっていません")
      .arg(Name(r.dest), Call(r.status));
}

QString Reports::operator()(const report::ToRecordNotWritten& r) const {
  return tr("%1: 情報ファイルを書けません: %2。このコピーからは元の名前に戻せません")
      .arg(Name(r.record), Call(r.status));
}

QString Reports::operator()(const report::ToImageNotWritten& r) const {
  // A message from the writer says more than an errno, so it wins when there is one; otherwise the
  // failed call is described.
  return tr("%1: イメージを書けません: %2。この名前には何も残しません")
      .arg(Name(r.image), r.why.empty() ? Call(r.status) : Text(r.why));
}

QString Reports::operator()(const report::ToImageWriterSaid& r) const {
  // The library's severity and message are shown as they came, untranslated; only the frame around
  // them is a translatable pattern.
  return tr("%1: libisofs (%2): %3").arg(Name(r.image), Text(r.severity), Text(r.text));
}

QString Reports::operator()(const report::ToImageNotFileOrDir& r) const {
  // Both patterns take the entry as %1, so the choice is made before the single arg(). Any kind
  // other than exactly "l" gets the general wording.
  return (r.kind == "l"
              ? tr("%1: シンボリックリンクは ISO 9660 に入れられません。イメージから外します")
              : tr("%1: ファイルでもディレクトリでもありません。イメージから外します"))
      .arg(Name(r.entry));
}

QString Reports::operator()(const report::ToImageTooDeep& r) const {
  return tr("%1: %2 階層下で、ISO 9660 の深さを超えます。中身ごとイメージから外します")
      .arg(Name(r.directory), Count(r.level));
}

QString Reports::operator()(const report::ToImageNotLevel1& r) const {
  return tr("%1: 名前 '%2' は ISO 9660 レベル 1 の名前ではありません。イメージから外します")
      .arg(Name(r.entry), Name(r.name));
}

QString Reports::operator()(const report::ToImageNameTwice& r) const {
  return tr("%1: 名前 '%2' が同じディレクトリの別の名前と同じに書かれます。イメージから外します")
      .arg(Name(r.entry), Name(r.name));
}

QString Reports::operator()(const report::ToImageNotAdded& r) const {
  return tr("%1: '%2' を libisofs が受け付けません: %3。イメージから外します")
      .arg(Name(r.entry), Name(r.name), Text(r.why));
}

QString Reports::operator()(const report::TargetUnseen& r) const {
  // A missing target gets a sentence of its own, being the likely result of a mistyped path; other
  // errors are worded by Errno, which yields a text for any code.
  if (r.status.IsNotFound()) return tr("対象ディレクトリ '%1' は存在しません").arg(Name(r.target));
  return tr("対象ディレクトリ '%1' を開けません: %2").arg(Name(r.target), Errno(r.status.code()));
}

// The report has nothing to show, so its parameter is unnamed; the overload is still needed, as
// Visit picks one by type.
QString Reports::operator()(const report::TargetIsLink&) const {
  return tr("対象ディレクトリがシンボリックリンクです。ディレクトリそのものを指定してください");
}

QString Reports::operator()(const report::TargetNotADirectory& r) const {
  return tr("'%1' はディレクトリではありません").arg(Name(r.target));
}

QString Reports::operator()(const report::TargetIsRoot& r) const {
  return tr("'%1' はルートディレクトリです。システム全体の名前は置き換えません")
      .arg(Name(r.target));
}

QString Reports::operator()(const report::RunStopped& r) const {
  return tr("内部エラーで中止しました: %1").arg(Text(r.what));
}

}  // namespace rnmap
