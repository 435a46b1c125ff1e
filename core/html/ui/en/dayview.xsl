<?xml version="1.0" encoding="UTF-8"?>
<!-- The day view: the day's events in time order, all-day events first, then the user's
     tasks by due date, the overdue ones marked. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:include href="entries.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>

  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:call-template name="datenav"/>
        <div class="layout">
        <div class="view">
        <xsl:variable name="day" select="//timectx/StartTime"/>
        <h3 class="date" data-date="{substring($day/@iso, 1, 8)}">
          <xsl:call-template name="date"><xsl:with-param name="t" select="$day"/></xsl:call-template>
        </h3>
        <ol class="day">
          <xsl:apply-templates select="//componentlist/Event"/>
        </ol>
        <h3>Tasks</h3>
        <ul class="tasks">
          <xsl:apply-templates select="//tasklist/Task"/>
        </ul>
        </div>
        <aside><xsl:call-template name="minical"/><xsl:call-template name="groups"/></aside>
        </div>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
