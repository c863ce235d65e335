#pragma once
// A keyword-level reader of SQL text for code completion. It never parses: it tokenises, then
// gives every token a kind (keyword, keyword phrase, or the role a name plays) and the clause
// it stands in, and names the statement's command. It works on incomplete and wrong SQL,
// which is what an editor holds while the user types.
#include "Vmx.Tokenizer.h"

#include <QObject>

namespace vmx::sqlparser {

Q_NAMESPACE

enum class TSQLTokenType {
    stUnknown, stAbort, stAction, stAdd, stAddColumn, stAfter, stAllFields, stAll, stAlter,
    stAlterTable, stAnalyze, stAnd, stAs, stAscending, stAttach, stAutoincrement, stAvg, stBefore,
    stBegin, stBetween, stBy, stCascade, stCase, stCast, stCheck, stCheckExpr, stChildFieldName,
    stCloseParen, stCollate, stCollateOption, stColumn, stComma, stCommit, stConflict,
    stConstraint, stConstraintName, stCount, stCreate, stCreateIndex, stCreateTable,
    stCreateTrigger, stCreateView, stCreateVirtualTable, stCross, stCurrent, stCURRENT_DATE,
    stCURRENT_TIME, stCURRENT_TIMESTAMP, stDatabase, stDatabaseName, stDefault, stDefaultValue,
    stDefaultValues, stDeferrable, stDeferred, stDelete, stDescending, stDetach, stDistinct, stDot,
    stDrop, stDropIndex, stDropTable, stDropTrigger, stDropView, stEach, stElse, stEnd,
    stEntryPoint, stEscape, stExcept, stExclude, stExclusive, stExists, stExplain, stExpression,
    stFail, stFieldAlias, stFieldName, stFieldScale, stFieldSize, stFieldType, stFileName,
    stFilter, stFirst, stFollowing, stFor, stForEachRow, stForEachStatement, stForeign,
    stForeignKey, stForUpdate, stFrom, stFull, stGlob, stGroup, stGroupBy, stGroups, stHaving,
    stIf, stIfExists, stIfNotExists, stIgnore, stImmediate, stIn, stIndex, stIndexed, stIndexedBy,
    stIndexName, stInitially, stInitiallyDeferred, stInitiallyImmediate, stInner, stInsert,
    stInstead, stInsteadOf, stIntersect, stInto, stIs, stIsNotNull, stIsNull, stJoin, stKey,
    stLast, stLeft, stLike, stLimit, stLiteral, stLoadExtension, stMatch, stMatchIdentifier,
    stMaterialized, stMax, stMin, stModuleName, stModuleArgument, stNatural, stNo, stNoAction,
    stNot, stNotDeferrable, stNotIndexed, stNotMaterialized, stNotNull, stNull, stNulls, stNumber,
    stOf, stOffset, stOn, stOnConflict, stOnConflictClause, stOnDelete, stOnDeleteAction,
    stOnUpdate, stOnUpdateAction, stOpenParen, stOperator, stOr, stOrder, stOrderBy, stOthers,
    stOuter, stOver, stParam, stParentFieldName, stParentTableName, stPartition, stPlan, stPragma,
    stPragmaName, stPreceding, stPredicate, stPrimary, stPrimaryKey, stPrimaryKeyFieldName,
    stQuery, stQueryPlan, stRaise, stRange, stRecursive, stReferences, stRegexp, stReindex,
    stRelease, stRename, stRenameTo, stReplace, stRestrict, stRight, stRollback, stRow, stRows,
    stSavepoint, stSavepointName, stSelect, stSemicolon, stSet, stSetDefault, stSetNull, stSum,
    stTable, stTableAlias, stTableName, stTemp, stTemporary, stThen, stTies, stTo, stTotal,
    stTransaction, stTrigger, stTriggerName, stUnbounded, stUnion, stUnique, stUniqueFieldName,
    stUpdate, stUpdateOf, stUsing, stVacuum, stValue, stValues, stView, stViewName, stVirtual,
    stWhen, stWhere, stWindow, stWith, stWithoutRowid, stStrict
};
Q_ENUM_NS(TSQLTokenType)

// The statement model has a leaf-kind enumeration of the same name; this one is a token.
class TSQLToken : public TToken
{
public:
    TSQLTokenType FSQLToken = TSQLTokenType::stUnknown;
    // The section-starting kind in force where the token stands; stUnknown before any.
    TSQLTokenType FSection = TSQLTokenType::stUnknown;
};

class TSQLParser : public TTokenizer
{
public:
    // Tokenises first when the token list is stale.
    TSQLTokenType SQLCommand();
    TSQLToken *GetTokens(int index);

protected:
    void Tokenize() override;
    std::unique_ptr<TToken> CreateToken() override;
    void Reset() override;

private:
    void Classify();

    TSQLTokenType FSQLCommand = TSQLTokenType::stUnknown;
};

} // namespace vmx::sqlparser
