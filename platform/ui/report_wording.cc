#include "platform/ui/report_wording.h"

#include <QCoreApplication>
#include <QLocale>
#include <cerrno>
#include <string>

namespace rnmap {

// The texts' translation context, "rnmap::Reports".
class Reports {
  Q_DECLARE_TR_FUNCTIONS(Reports)

 public:
  static QString Errno(int code);
  static QString Word(const Report& r, const CodePage& page, const CodePage* written);
  static QString Status(const rnmap::Status& st, const CodePage& page, const CodePage* written);
  // The operation that failed ("rename"), in the UI language.
  static QString Operation(const std::string& op);
  static QString Name(std::string_view bytes, const CodePage& page, const CodePage* written);
  static QString InTheWay(const Report& r);
  static QString Clash(uint64_t with);
};

QString ErrnoWording(int code) { return Reports::Errno(code); }

QString ReportWording(const Report& report, const CodePage& page, const CodePage* written) {
  return Reports::Word(report, page, written);
}

QString Reports::Name(std::string_view bytes, const CodePage& page, const CodePage* written) {
  return QString::fromStdString(written != nullptr ? DecodeMixedForDisplay(bytes, page, *written)
                                                   : DecodeForDisplay(bytes, page));
}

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
    case ELOOP:
      return tr("途中にシンボリックリンクがあります (リンクはたどりません)");
    case EXDEV:
      return tr("情報ファイルのディレクトリの外に出てしまいます");
    case ENOSPC:
      return tr("ディスクの空きがありません");
    case EROFS:
      return tr("読み取り専用のファイルシステムです");
    case EBUSY:
      return tr("使用中です");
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
    default:
      return tr("エラー番号 %1").arg(code);
  }
}

QString Reports::Operation(const std::string& op) {
  // The file systems' short verbs; one the wording does not know yet is
  // shown as it is rather than lost.
  static const struct {
    const char* op;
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
    if (op == o.op) return tr(o.text);
  }
  return QString::fromStdString(op);
}

QString Reports::Status(const rnmap::Status& st, const CodePage& page,
                        const CodePage* written) {
  QString s = Operation(st.op());
  if (!st.path().empty()) {
    s += QStringLiteral(" '") + Name(st.path(), page, written) +
         QStringLiteral("'");
  }
  if (!st.path2().empty()) {
    s += QStringLiteral(" -> '") + Name(st.path2(), page, written) +
         QStringLiteral("'");
  }
  return s + QStringLiteral(": ") + ErrnoWording(st.code());
}

QString Reports::InTheWay(const Report& r) {
  const char kind = r.other.empty() ? '?' : r.other[0];
  switch (kind) {
    case 'f':
      if (r.number > 1) {
        return tr("ハードリンクが %1 個あるファイルです (別の名前がツリーの外にあるかもしれません)。"
                  "移動してください")
            .arg(r.number);
      }
      return tr("ファイルです (前の置き換えの情報ファイルか、他の人のファイル)。前の置き換えの情報ファイルなら"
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

QString Reports::Clash(uint64_t with) {
  switch (with) {
    case kClashRecordName:
      return tr("は情報ファイルと同じ名前です");
    case kClashRecordNameDir:
      return tr("は情報ファイルと同じ名前のディレクトリです");
    case kClashRecordNameCase:
      return tr("は情報ファイルの名前と大文字小文字だけが違います");
    default:
      return tr("は前の名前と大文字小文字だけが違います");
  }
}

QString Reports::Word(const Report& r, const CodePage& page, const CodePage* written) {
  auto name = [&page, written](const std::string& bytes) { return Name(bytes, page, written); };
  const QString path = name(r.path);
  const QString other = name(r.other);
  const QString third = name(r.third);
  const QString why = r.status.ok() ? QString() : ErrnoWording(r.status.code());
  const QString n = QLocale().toString(static_cast<qulonglong>(r.number));
  const QString mode = QStringLiteral("%1").arg(r.number & 07777, 4, 8, QLatin1Char('0'));
  const QString pair = other.isEmpty() ? path : path + QStringLiteral(" -> ") + other;
  switch (r.id) {
    case ReportId::kRecordTwoCandidates:
      return tr("%1: 情報ファイルの候補が 2 つあります ('%2' と '%3')。ここは復元しません")
          .arg(path, other, third);
    case ReportId::kRecordLineNoTab:
      return tr("%1: %2 行目にタブがありません。飛ばします").arg(path, n);
    case ReportId::kRecordTrailingText:
      return tr("%1: 最後の改行の後に文字があります (CR も LF もなし)。飛ばします").arg(path);
    case ReportId::kRecordEmptyLines:
      return tr("%1: 空の行 %2 行を飛ばしました").arg(path, n);
    case ReportId::kReplacementRunningTop:
      return tr("%1 で置換が実行中です。何も復元していません。置換が終わってから復元してください")
          .arg(path);
    case ReportId::kRecordHeldByReplacement:
      return tr("%1: %2 で置換が実行中です。ここは復元せず、情報ファイルは残します").arg(path, other);
    case ReportId::kRecordNotRegular:
      return tr("%1: 通常のファイルではありません (FIFO、デバイス、ソケット)。読みません")
          .arg(path);
    case ReportId::kRecordIsLink:
      return tr("%1: シンボリックリンクです (リンクはたどりません)。読みません").arg(path);
    case ReportId::kRecordIsDirectory:
      return tr("%1: ディレクトリです。読みません").arg(path);
    case ReportId::kRecordTooLarge:
      return tr("%1: 情報ファイルとして大きすぎます (1 GiB 超)。読みません").arg(path);
    case ReportId::kUnseenRecordedAtTop:
      return tr("%1: 中を見られません (%2)。名前は最上位の情報ファイルにあり、漏れはありません")
          .arg(path, why);
    case ReportId::kRecordNotRead:
      return tr("%1: 情報ファイルを読めません: %2").arg(path, why);
    case ReportId::kRecordKept:
      return tr("%1: %2 行を復元できなかったため、情報ファイルを残します").arg(path, n);
    case ReportId::kRecordDeleteNoWrite:
      return tr("%1: 情報ファイルを削除できません。ディレクトリに書き込み許可を与えられません: %2")
          .arg(path, why);
    case ReportId::kRecordDeleteChanged:
      return tr("%1: 情報ファイルを削除できません。読んだ後で別のファイルになっています。残します")
          .arg(path);
    case ReportId::kRecordDeleteHeld:
      return tr("%1: 情報ファイルを削除できません。%2 で置換が実行中です。残します")
          .arg(path, other);
    case ReportId::kRecordDeleteFailed:
      return tr("%1: 情報ファイルを削除できません: %2").arg(path, why);
    case ReportId::kLineNamesRecord:
      return tr("%1: 記録 '%2' <- '%3' は情報ファイルを指しています。飛ばします")
          .arg(path, other, third);
    case ReportId::kLineEmptyName:
      return tr("%1: 記録 '%2' <- '%3' は使えません: 名前が空です").arg(path, other, third);
    case ReportId::kLineNulByte:
      return tr("%1: 記録 '%2' <- '%3' は使えません: 名前に NUL があります")
          .arg(path, other, third);
    case ReportId::kLineAbsoluteName:
      return tr("%1: 記録 '%2' <- '%3' は使えません: 絶対パスです").arg(path, other, third);
    case ReportId::kLineEmptyComponent:
      return tr("%1: 記録 '%2' <- '%3' は使えません: パスに空の要素があります")
          .arg(path, other, third);
    case ReportId::kLineDotComponent:
      return tr("%1: 記録 '%2' <- '%3' は使えません: パスに '.' があります")
          .arg(path, other, third);
    case ReportId::kLineDotDotComponent:
      return tr("%1: 記録 '%2' <- '%3' は使えません: パスに '..' があります")
          .arg(path, other, third);
    case ReportId::kLineTwoDirectories:
      return tr("%1: 記録 '%2' <- '%3' は使えません: 新旧の名前が別のディレクトリにあります")
          .arg(path, other, third);
    case ReportId::kLineMovesEntry:
      return tr("%1: 記録 '%2' <- '%3' は使えません: "
                "古い名前では別のディレクトリに移ってしまいます")
          .arg(path, other, third);
    case ReportId::kCannotList:
      return tr("%1: 一覧を読めません: %2").arg(path, why);
    case ReportId::kEntryAmbiguous:
      return tr("%1: '%2' と '%3' のどちらか決められません。名前を変えていません")
          .arg(path, other, third);
    case ReportId::kRecordDirMissing:
      return tr("%1: 記録のディレクトリがありません。復元していません").arg(path);
    case ReportId::kRecordDirAmbiguous:
      return tr("%1: 記録のディレクトリが '%2' と '%3' のどちらか決められません。復元していません")
          .arg(path, other, third);
    case ReportId::kOldNameTaken:
      return tr("%1: 元の名前が既に使われています。新しい名前のままです").arg(pair);
    case ReportId::kConvertedNameTaken:
      return tr("%1: 変換した元の名前が既に使われています。新しい名前のままです").arg(pair);
    case ReportId::kRenameNoWrite:
      return tr("%1: ディレクトリに書き込み許可を与えられません: %2").arg(pair, why);
    case ReportId::kRenameBackFailed:
      return tr("%1: 名前を戻せません: %2").arg(pair, why);
    case ReportId::kNeitherName:
      return tr("%1: ありません。元の名前 '%2' もありません。復元していません").arg(path, other);
    case ReportId::kOldNameNotConverted:
      return tr("%1: 元の名前 '%2' はコードページ %3 "
                "の名前ではありません。そのままのバイトで復元しました")
          .arg(path, other, third);
    case ReportId::kModeNotSetBack:
      return tr("%1: 属性を %2 に戻せません: %3").arg(path, mode, why);
    case ReportId::kJournalModeNotSetBack:
      return tr("%1: 中断された実行が変えた属性を %2 に戻せません: %3").arg(path, mode, why);
    case ReportId::kJournalFailed:
      return tr("変えた属性の記録を残せません (%1: "
                "%2)。いま強制終了されると書き込み可能なディレクトリが残ることがあります")
          .arg(name(r.status.path()), why);
    case ReportId::kUnlistedHarmless:
      return tr("%1: 一覧を読めません (%2)。名前は最上位の情報ファイルにあり、漏れはありません")
          .arg(path, why);
    case ReportId::kUnlistedPassedOver:
      return tr("%1: 一覧を読めません: %2。飛ばします").arg(path, why);
    case ReportId::kTooDeepNoRecord:
      return tr("%1: %2 階層より深いため入りません。下に情報ファイルはありません").arg(path, n);
    case ReportId::kTooDeepNotRestored:
      return tr("%1: %2 階層より深いため入りません。復元していません").arg(path, n);
    case ReportId::kListingBrokeOff:
      return tr("%1: 一覧の途中で読めなくなりました: %2。残りは飛ばします").arg(path, why);
    case ReportId::kNoRecord:
      return tr("%1 に ___RNMAP.INF がありません").arg(path);
    case ReportId::kRecordsBelow:
      return tr("%1 に ___RNMAP.INF がありません。下のディレクトリに %2 "
                "個あります。「下位ディレクトリも処理する」を選んでください")
          .arg(path, n);
    case ReportId::kJournalNotOwn:
      return tr("%1: 自分のものでないか、他のユーザーが変更できます。変えた属性の記録として使いません")
          .arg(path);
    case ReportId::kSearchStopped:
      return tr("'%1' で検索を中止しました: %2").arg(path, QString::fromUtf8(r.other.c_str()));
    case ReportId::kScanCannotList:
      return tr("'%1' の一覧を読めません: %2。中は何も処理していません").arg(path, why);
    case ReportId::kScanListingBrokeOff:
      return tr("'%1' の一覧の途中で読めなくなりました: %2。残りは処理していません")
          .arg(path, why);
    case ReportId::kScanTooDeep:
      return tr("'%1' は対象ディレクトリから %2 階層下にあります。入らず、中は何も処理していません")
          .arg(path, n);
    case ReportId::kNameClashReplaced:
      return tr("'%1' %2。置き換えます").arg(path, Clash(r.number));
    case ReportId::kNameClashNotEntered:
      return tr("'%1' %2。下位ディレクトリを処理しないため、置き換えていません")
          .arg(path, Clash(r.number));
    case ReportId::kIsoDirDot:
      return tr("'%1': ISO 9660 のディレクトリ名にはピリオドを使えませんが、'%2' のままです")
          .arg(path, other);
    case ReportId::kIsoTooDeep:
      return tr("'%1' は対象ディレクトリから %2 階層下にあります。ISO 9660 には深すぎ "
                "(ルートを含めて 8 階層まで)、中のものはイメージに入りません")
          .arg(path, n);
    case ReportId::kNameUnrecordable:
      return tr("'%1' の名前は記録の行に書けません (タブ、CR、LF、または空・'.'・'..' "
                "のディレクトリと読める '\\')。置き換えていません")
          .arg(path);
    case ReportId::kBelowUnrecordable:
      return tr("'%1' は、名前を記録に書けないディレクトリの下にあります。そのままにします")
          .arg(path);
    case ReportId::kNoNumberLeft:
      return tr("'%1' には新しい名前が要りますが、このディレクトリでは ___00001 から "
                "___99999 までがすべて使われています。そのままにします")
          .arg(path);
    case ReportId::kNameFitsNoPage:
      return tr("'%1' は文字コード %2 の名前ではありません (ほかの名前は %2 です)")
          .arg(path, QString::fromStdString(r.other));
    case ReportId::kNoPageFitsAllNames:
      return tr("すべての名前に合う文字コードがありません (%1 の名前ではないもの %2 件)。"
                "何も置き換えません。その名前を変えるか、文字コードを選んでください")
          .arg(QString::fromStdString(r.other), n);
    case ReportId::kRecordPlaceUnseen:
      return tr("情報ファイルの場所を調べられません (%1)。置き換えを始めていません")
          .arg(Status(r.status, page, written));
    case ReportId::kRecordPlaceTaken:
      return tr("'%1' が、この置き換えで作る情報ファイルの場所にあります: %2。"
                "情報ファイルは上書きしません。置き換えを始めていません")
          .arg(path, InTheWay(r));
    case ReportId::kRecordAppeared:
      return tr("'%1' が検索の後に現れました。このツリーの別の置き換えが実行中か、"
                "誰かが置きました。置き換えを始めていません")
          .arg(path);
    case ReportId::kRecordBelow:
      return (r.number > 1 ? tr("'%1' は前の置き換えの情報ファイルです (%2 個のうちの 1 つ)。"
                                "サブディレクトリも置き換えるときは、下にある情報ファイルも"
                                "一番上のものと同じく妨げになります。置き換えを始めていません")
                                 .arg(path, n)
                           : tr("'%1' は前の置き換えの情報ファイルです。"
                                "サブディレクトリも置き換えるときは、下にある情報ファイルも"
                                "一番上のものと同じく妨げになります。置き換えを始めていません")
                                 .arg(path));
    case ReportId::kRecordNotCreated:
      return r.number ? tr("情報ファイルを作れません (%1)。何も名前を変えていません")
                            .arg(Status(r.status, page, written))
                      : tr("情報ファイルを作れません (%1)。'%2' の中は名前を変えず記録もしていません")
                            .arg(Status(r.status, page, written), path);
    case ReportId::kEmptyRecordStays:
      return tr("空の情報ファイル '%1' を削除できません (%2)。何も記録していないので、"
                "次の置き換えの前に削除してください")
          .arg(path, Status(r.status, page, written));
    case ReportId::kRecordSyncFailed:
      return tr("情報ファイル '%1' をメディアに書き込めません (%2)。最後の行の名前の変更はしていません。"
                "置き換えを中止しました")
          .arg(path, Status(r.status, page, written));
    case ReportId::kRecordCloseFailed:
      return tr("情報ファイルを閉じられません (%1)。行が欠けているかもしれません")
          .arg(Status(r.status, page, written));
    case ReportId::kRecordWriteFailed:
      if (r.number != 0) {
        return tr("情報ファイルに書けません (%1)。'%2' の名前を変えず、置き換えを中止しました。"
                  "情報ファイルの最後に行の一部が残っているかもしれません (%3)")
            .arg(Status(r.status, page, written), path, ErrnoWording(static_cast<int>(r.number)));
      }
      return tr("情報ファイルに書けません (%1)。'%2' の名前を変えず、置き換えを中止しました")
          .arg(Status(r.status, page, written), path);
    case ReportId::kPlanUnbalanced:
      return tr("計画が、入っていない '%1' から出ようとしています").arg(path);
    case ReportId::kPlanTooDeep:
      return tr("計画が '%2' で %1 階層より深くなっています").arg(n, path);
    case ReportId::kDirChanged:
      return tr("名前を変えていません (%1)。実行中にディレクトリが変わりました")
          .arg(Status(r.status, page, written));
    case ReportId::kNewNameTaken:
    case ReportId::kRenameFailed:
      return tr("名前を変えていません: %1").arg(Status(r.status, page, written));
    case ReportId::kRenameLineStays:
      return tr("名前を変えていません (%1)。その記録の行を取り消せませんでした (%3)。"
                "復元の前に '%2' の最後の行を消してください。置き換えを中止しました")
          .arg(Status(r.status, page, written), third, ErrnoWording(static_cast<int>(r.number)));
    case ReportId::kDirRenameLineStays:
      return tr("名前を変えていません (%1)。記録の行は別のものを指しています。"
                "復元の前に '%3' から '%2' の行を消してください")
          .arg(Status(r.status, page, written), name(r.fourth), third);
    case ReportId::kCopySourceUnseen:
    case ReportId::kCopyDestUnseen:
      return tr("%1: 見ることができません: %2").arg(path, why);
    case ReportId::kCopySourceNotTree:
      return tr("%1: ディレクトリでもイメージファイルでもありません").arg(path);
    case ReportId::kCopyImageUnreadable:
      return tr("%1: 読み取れる ISO 9660 イメージではありません: %2")
          .arg(path, QString::fromUtf8(r.other.c_str()));
    case ReportId::kCopyDestNotDirectory:
      return tr("%1: ディレクトリではないものが既にあります").arg(path);
    case ReportId::kCopyDestNotEmpty:
      return tr("%1: 空ではありません。コピー先は空のディレクトリか、まだないディレクトリにしてください")
          .arg(path);
    case ReportId::kCopyDestWithinSource:
      return tr("%1: コピー元の中にあります。コピー元には書き込みません").arg(path);
    case ReportId::kCopyDestNotMade:
      return tr("%1: 作成できません: %2").arg(path, why);
    case ReportId::kCopyImageNameRefused:
      return tr("イメージの中の '%1' はここでは名前にできません。コピーしません").arg(path);
    case ReportId::kCopyListingBrokeOff:
      return tr("%1: 一覧が途中で切れました: %2。残りはコピーしていません").arg(path, why);
    case ReportId::kCopyCannotList:
      return tr("%1: 一覧を読めません: %2。中身はコピーしていません").arg(path, why);
    case ReportId::kCopySourceEntryUnseen:
      return tr("%1: %2。コピーしていません").arg(path, why);
    case ReportId::kCopyEntryNotCopied:
      return tr("%1: コピーできません: %2").arg(path, why);
    case ReportId::kCopyPartLeft:
      return tr("%1: 途中まで書いた部分を削除できません: %2。コピーではありませんが残ります")
          .arg(path, why);
    case ReportId::kCopyDirNotMade:
      return tr("%1: 入れるディレクトリを作成できません: %2").arg(path, why);
    case ReportId::kCopyNotFileDirLink:
      return tr("%1: ファイルでもディレクトリでもリンクでもありません。コピーしていません").arg(path);
    case ReportId::kCopyBrokeOff:
      return tr("コピーを中止しました: %1。復元はしていません。コピーには情報ファイルが残っています")
          .arg(Status(r.status, page, written));
    case ReportId::kCopyImageBrokeOff:
      return tr("%1: %2。コピーを中止しました。復元はしていません。コピーには情報ファイルが残っています")
          .arg(path, QString::fromUtf8(r.other.c_str()));
    case ReportId::kFinishCannotList:
      return tr("%1: 一覧を読めません: %2").arg(path, why);
    case ReportId::kFinishTimeNotSet:
      return tr("%1: 時刻を設定できません: %2").arg(path, why);
    case ReportId::kFinishNameNotOfPage:
      return tr("%1: コードページ %2 の名前ではありません。そのままにします")
          .arg(path, QString::fromUtf8(r.other.c_str()));
    case ReportId::kFinishNameAmbiguous:
      return tr("%1: コードページ %2 の名前としても %3 の名前としても読めます。どちらで書かれたか分からないので、そのままにします")
          .arg(path, QString::fromUtf8(r.other.c_str()), QString::fromUtf8(r.third.c_str()));
    case ReportId::kFinishConvertedNameTaken:
      return tr("%1 -> %2: 変換した名前が既にあります。そのままにします").arg(path, other);
    case ReportId::kFinishRenameFailed:
      return tr("%1 -> %2: %3。そのままにします").arg(path, other, why);
    case ReportId::kCopyDestMetInSource:
      return tr("%1: コピー先そのものがコピー元の中に見えます。コピーしていません").arg(path);
    case ReportId::kCopyLoopPassed:
      return tr("%1: コピー中のディレクトリそのものです。もう一度はコピーしていません").arg(path);
    case ReportId::kCopyTooDeep:
      return tr("%1: %2 階層より深いところにあります。コピーしていません").arg(path, n);
    case ReportId::kCopyLogNotWritten:
      return tr("%1: コピーの記録ファイル: %2").arg(path, why);
    case ReportId::kCopyImageEntryTwice:
      return tr("イメージの中の '%1' は同じ名前の二つ目の項目です。一つ目をコピーし、これはコピーしません")
          .arg(path);
    case ReportId::kCopyImageUnderFile:
      return tr("イメージの中の '%1' はイメージのファイルの下にあります。コピーしません").arg(path);
    case ReportId::kCopyImageLinkToNothing:
      return tr("イメージの中の '%1' はコピーしない項目へのハードリンクです。コピーしません")
          .arg(path);
    case ReportId::kCopyImageEntryUnreadable:
      return r.other.empty()
                 ? tr("%1: イメージの項目を読み飛ばしました (%2)。コピーしません").arg(path, third)
                 : tr("%1: イメージの項目 '%2' を読み飛ばしました (%3)。コピーしません")
                       .arg(path, other, third);
    case ReportId::kToSourceNotDirectory:
      return tr("%1: ディレクトリではありません").arg(path);
    case ReportId::kToImageExists:
      return tr("%1: 既にあります。イメージは新しいファイルにだけ書きます").arg(path);
    case ReportId::kToImageNeedsIsoRule:
      return tr("%1: イメージには「ISO9660に適合しない場合」だけが使えます。名前は ISO 9660 "
                "レベル 1 の名前でなければなりません")
          .arg(path);
    case ReportId::kToVolumeInvalid:
      return tr("'%1' はボリューム名にできません (A-Z、0-9、'_' を 1 から 32 文字)").arg(other);
    case ReportId::kToCopyStopped:
      return tr("%1: コピーを中止しました: %2。コピーした分は残ります。コピー元は変わっていません")
          .arg(path, Status(r.status, page, written));
    case ReportId::kToRecordNotWritten:
      return tr("%1: 情報ファイルを書けません: %2。このコピーからは元の名前に戻せません")
          .arg(path, Status(r.status, page, written));
    case ReportId::kToImageNotWritten:
      return tr("%1: イメージを書けません: %2。この名前には何も残しません")
          .arg(path, r.other.empty() ? Status(r.status, page, written)
                                     : QString::fromUtf8(r.other.c_str()));
    case ReportId::kToImageWriterSaid:
      return tr("%1: libisofs (%2): %3")
          .arg(path, QString::fromUtf8(r.third.c_str()), QString::fromUtf8(r.other.c_str()));
    case ReportId::kToImageNotFileOrDir:
      return (r.other == "l"
                  ? tr("%1: シンボリックリンクは ISO 9660 に入れられません。イメージから外します")
                  : tr("%1: ファイルでもディレクトリでもありません。イメージから外します"))
          .arg(path);
    case ReportId::kToImageTooDeep:
      return tr("%1: %2 階層下で、ISO 9660 の深さを超えます。中身ごとイメージから外します")
          .arg(path, n);
    case ReportId::kToImageNotLevel1:
      return tr("%1: 名前 '%2' は ISO 9660 レベル 1 の名前ではありません。イメージから外します")
          .arg(path, other);
    case ReportId::kToImageNameTwice:
      return tr("%1: 名前 '%2' が同じディレクトリの別の名前と同じに書かれます。イメージから外します")
          .arg(path, other);
    case ReportId::kToImageNotAdded:
      return tr("%1: '%2' を libisofs が受け付けません: %3。イメージから外します")
          .arg(path, other, QString::fromUtf8(r.third.c_str()));
    case ReportId::kTargetUnseen:
      if (r.status.IsNotFound()) return tr("対象ディレクトリ '%1' は存在しません").arg(path);
      return tr("対象ディレクトリ '%1' を開けません: %2").arg(path, ErrnoWording(r.status.code()));
    case ReportId::kTargetIsLink:
      return tr("対象ディレクトリがシンボリックリンクです。ディレクトリそのものを指定してください");
    case ReportId::kTargetNotADirectory:
      return tr("'%1' はディレクトリではありません").arg(path);
    case ReportId::kTargetIsRoot:
      return tr("'%1' はルートディレクトリです。システム全体の名前は置き換えません").arg(path);
    case ReportId::kRunStopped:
      return tr("内部エラーで中止しました: %1").arg(QString::fromUtf8(r.other.c_str()));
  }
  return tr("報告 %1: %2").arg(static_cast<int>(r.id)).arg(path);
}

}  // namespace rnmap
